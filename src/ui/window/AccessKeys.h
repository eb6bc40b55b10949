#pragma once

#include <QList>
#include <QObject>

class QAbstractButton;
class QWidget;

namespace quavine {

/// Lets the access key of a button click it without Alt while the focus is on a control that
/// takes no typed characters (a radio button, a check box). With Alt every button's access key
/// works from any control already, as its mnemonic.
class TAccessKeys final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAccessKeys)

public:
    explicit TAccessKeys(QObject* parent = nullptr);

    void AddButton(QAbstractButton& button);
    void AddControl(QWidget& control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QAbstractButton*> m_buttons;
};

} // namespace quavine
