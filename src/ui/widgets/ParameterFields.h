#pragma once

#include "engine/names/Parameters.h"

#include <cstdint>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

namespace quavine {

class TNumberField;
class TRadioGroup;

// The fields of the pages are found by the parameter table: each control's objectName is
// its parameter's Name.

/// The control of that parameter inside `form`, or nullptr.
QWidget* FindParameterControl(const QWidget& form, const TParamDef& def);

/// Gives every number field of `form` its range from the parameter table.
void ApplyNumberRanges(const QWidget& form);

/// Every parameter as the fields of `form` hold it now: numbers by the number rule, unclamped;
/// choices possibly -1; texts as UTF-8.
TParameters ReadParameters(const QWidget& form);

// The set operation of each kind of field.
void SetTextField(QLineEdit& field, std::string_view utf8);
/// The value brought within the field's range, shown in decimal.
void SetNumberField(TNumberField& field, std::int32_t value);
/// An index within the list chooses that item; any other leaves none chosen. In a list whose
/// items hold their stored values, the item of that value is chosen.
void SetChoiceField(QComboBox& field, std::int32_t index);
/// The index limited to -1..the last item first (-1..2 for three items), then chosen (-1: none).
void SetRadioGroupField(TRadioGroup& field, std::int32_t index);
void SetFlagField(QCheckBox& field, bool checked);

/// Puts a number, a choice's index or a flag (0 or not) into the parameter's field by the set
/// operation of its kind; a text parameter takes the decimal text of the value.
void SetParameter(const QWidget& form, const TParamDef& def, std::int32_t value);
/// Puts a text into a text parameter's field; other kinds read it by the number rule first.
void SetParameter(const QWidget& form, const TParamDef& def, std::string_view utf8);

/// Puts every parameter of `parameters` into the fields of `form`.
void WriteParameters(const QWidget& form, const TParameters& parameters);

} // namespace quavine
