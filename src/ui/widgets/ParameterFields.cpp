/*
 * Carries parameters between a form's controls and a `TParameters`, driven by the parameter table.
 * Reading and writing both walk the table, find each control by name and let `VisitField` pick the
 * handler for the field's type. On writing, the control's own class then decides how the value is
 * shown. Call `ApplyNumberRanges` before `WriteParameters`: number fields limit a value when it is
 * set, by the range they hold then.
 */
#include "ui/widgets/ParameterFields.h"

#include "ui/widgets/NumberField.h"
#include "ui/widgets/RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <type_traits>

namespace quavine {
namespace {

QString ControlName(const TParamDef& def)
{
    return QString::fromUtf8(def.Name.data(), static_cast<qsizetype>(def.Name.size()));
}

std::int32_t ReadChoice(QWidget* control)
{
    if (const auto* list = qobject_cast<QComboBox*>(control); list != nullptr) {
        const QVariant stored = list->currentData();
        // With nothing chosen the data is invalid and `currentIndex` gives -1, the same answer as
        // for a missing control.
        return stored.isValid() ? stored.toInt() : list->currentIndex();
    }
    if (const auto* group = qobject_cast<TRadioGroup*>(control); group != nullptr)
        return group->ItemIndex();
    return -1;
}

std::int32_t ReadInteger(QWidget* control, const TParamDef& def)
{
    if (def.Kind == TParamKind::pkNumber) {
        const auto* field = qobject_cast<TNumberField*>(control);
        // A missing field reads as `MinValue`, just as a text that is not a number does.
        return field != nullptr ? field->Value() : def.MinValue;
    }
    return ReadChoice(control);
}

} // namespace

QWidget* FindParameterControl(const QWidget& form, const TParamDef& def)
{
    return form.findChild<QWidget*>(ControlName(def));
}

void ApplyNumberRanges(const QWidget& form)
{
    for (const TParamDef& def : ParameterTable()) {
        if (def.Kind != TParamKind::pkNumber)
            continue;
        // This stores the bounds and leaves the text shown as it is, even when it lies outside
        // them.
        if (auto* field = qobject_cast<TNumberField*>(FindParameterControl(form, def)))
            field->SetRange(def.MinValue, def.MaxValue);
    }
}

TParameters ReadParameters(const QWidget& form)
{
    TParameters p;
    for (const TParamDef& def : ParameterTable()) {
        QWidget* control = FindParameterControl(form, def);
        // Without a fitting control, a text or flag keeps the default `TParameters` gave it, while
        // an integer is overwritten with `MinValue` or -1.
        VisitField(
            p, def,
            [&](std::string& value) {
                if (const auto* edit = qobject_cast<QLineEdit*>(control))
                    value = edit->text().toUtf8().toStdString();
            },
            [&](std::int32_t& value) { value = ReadInteger(control, def); },
            [&](bool& value) {
                if (const auto* box = qobject_cast<QCheckBox*>(control))
                    value = box->isChecked();
            });
    }
    return p;
}

void SetTextField(QLineEdit& field, std::string_view utf8)
{
    field.setText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void SetNumberField(TNumberField& field, std::int32_t value)
{
    field.SetValue(value);
}

void SetChoiceField(QComboBox& field, std::int32_t index)
{
    // A list whose items hold their stored values shows them in an order of its own.
    if (field.count() > 0 && field.itemData(0).isValid()) {
        // `findData` gives -1 for a value no item holds, which leaves none chosen. With items
        // storing 5, 3 and 9, a value of 3 chooses the second item.
        field.setCurrentIndex(field.findData(index));
        return;
    }
    field.setCurrentIndex(index >= 0 && index < field.count() ? index : -1);
}

void SetRadioGroupField(TRadioGroup& field, std::int32_t index)
{
    // An empty group has an upper bound of -1, so the result is -1. With three items, 7 becomes 2,
    // where a combo box would choose none.
    field.SetItemIndex(std::clamp(index, -1, std::max(field.ItemCount() - 1, -1)));
}

void SetFlagField(QCheckBox& field, bool checked)
{
    field.setChecked(checked);
}

void SetParameter(const QWidget& form, const TParamDef& def, std::int32_t value)
{
    QWidget* control = FindParameterControl(form, def);
    // The cast of a null control is null, so a parameter this form lacks falls through every
    // branch and is skipped.
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        SetTextField(*edit, NumberText(value));
    else if (auto* number = qobject_cast<TNumberField*>(control))
        SetNumberField(*number, value);
    else if (auto* list = qobject_cast<QComboBox*>(control))
        SetChoiceField(*list, value);
    else if (auto* group = qobject_cast<TRadioGroup*>(control))
        SetRadioGroupField(*group, value);
    else if (auto* box = qobject_cast<QCheckBox*>(control))
        SetFlagField(*box, value != 0);
}

void SetParameter(const QWidget& form, const TParamDef& def, std::string_view utf8)
{
    if (auto* edit = qobject_cast<QLineEdit*>(FindParameterControl(form, def))) {
        SetTextField(*edit, utf8);
        return;
    }
    // A text such as "2" becomes a number here and goes through the overload above; one that is
    // not a number becomes `MinValue`.
    SetParameter(form, def, ReadNumber(utf8, def.MinValue));
}

void WriteParameters(const QWidget& form, const TParameters& parameters)
{
    for (const TParamDef& def : ParameterTable()) {
        VisitField(
            parameters, def,
            [&](const std::string& value) { SetParameter(form, def, std::string_view(value)); },
            [&](std::int32_t value) { SetParameter(form, def, value); },
            [&](bool value) { SetParameter(form, def, std::int32_t{value ? 1 : 0}); });
    }
}

} // namespace quavine
