#include "ui/widgets/TagFieldsMenu.h"

#include "engine/names/FileExt.h"
#include "engine/names/Template.h"
#include "ui/base/VisibleText.h"

#include <QLineEdit>
#include <cstring>
#include <variant>

namespace quavine {
namespace {

/// The field's value for the file, or why it has none, in the menu's second column.
QString ValueText(const std::string& field, const TFieldsMenuFile& file)
{
    const TNameTemplate nameTemplate(field);
    const TTemplateValue value = nameTemplate.Apply(ExtractBaseName(file.Name), 1, file.Read);
    if (const std::string* text = std::get_if<std::string>(&value))
        return QString::fromUtf8(*text);
    const int error = std::get<int>(value);
    const std::string reason = TagRefusalText(error);
    return QStringLiteral("(") +
           (reason.empty() ? ErrorWords(error) : QString::fromStdString(reason)) +
           QStringLiteral(")");
}

} // namespace

TTagFieldsMenu::TTagFieldsMenu(QLineEdit& target, TCurrentFile current, QWidget* parent)
    : QMenu(parent), m_target(target), m_current(std::move(current))
{
    // Filled as it opens: the values are those of the file current at that moment.
    connect(this, &QMenu::aboutToShow, this, &TTagFieldsMenu::Fill);
}

void TTagFieldsMenu::Fill()
{
    clear();
    const std::optional<TFieldsMenuFile> file = m_current ? m_current() : std::nullopt;
    for (std::size_t i = 0; i < TagFieldCount; ++i) {
        // A tag by its name needs the name, which the help tells.
        if (static_cast<TTagField>(i) == TTagField::tfTag)
            continue;
        const std::string field = "{" + std::string(FieldWord(static_cast<TTagField>(i))) + "}";
        QString text = QString::fromStdString(field);
        // The menu takes "&" for an access key.
        if (file)
            text += u'\t' + ValueText(field, *file).replace(u'&', QStringLiteral("&&"));
        QAction* action = addAction(text);
        connect(action, &QAction::triggered, this, [this, field] {
            m_target.insert(QString::fromStdString(field));
            m_target.setFocus(Qt::OtherFocusReason);
        });
    }
}

} // namespace quavine
