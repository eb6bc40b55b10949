#pragma once

#include "engine/names/FileTags.h"

#include <QMenu>
#include <functional>
#include <optional>
#include <string>

class QLineEdit;

namespace quavine {

/// The file whose values the menu shows: its name and what it holds.
struct TFieldsMenuFile
{
    std::string Name;
    TTagRead Read;
};

/// The "Fields" button's menu: every field a name template takes, each with its value for the
/// current file; choosing one puts it in the template at the cursor.
class TTagFieldsMenu final : public QMenu
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTagFieldsMenu)

public:
    using TCurrentFile = std::function<std::optional<TFieldsMenuFile>()>;

    TTagFieldsMenu(QLineEdit& target, TCurrentFile current, QWidget* parent = nullptr);

private:
    void Fill();

    QLineEdit& m_target;
    TCurrentFile m_current;
};

} // namespace quavine
