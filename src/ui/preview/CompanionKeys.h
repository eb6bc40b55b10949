#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>
#include <utility>

class QAbstractButton;
class QWidget;

namespace quavine {

/// Lets a companion window (the Preview) take its owner's keys, so that the keyboard is never
/// trapped in it: Escape and Ctrl+W close it (Escape stops the owner's run instead while one
/// goes on), its own toggle key closes it again, and the owner's buttons' access keys and the
/// keys given here act as they do in the owner. Closed by a key, it gives the focus back to
/// the owner, also where no window manager would.
class TCompanionKeys final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCompanionKeys)

public:
    TCompanionKeys(QWidget& companion, QWidget& owner);
    ~TCompanionKeys() override;

    /// A button of the owner, clicked by its access key (Alt and its underlined letter) while
    /// it is enabled.
    void AddButton(QAbstractButton& button);
    /// A key of the owner and what it does.
    void AddKey(const QKeySequence& key, std::function<void()> action);
    /// The key that opens the companion from the owner, and closes it from here.
    void SetToggleKey(const QKeySequence& key) { m_toggle = key; }

    /// Stops what the owner is doing, if anything; true when something was going on. Escape
    /// goes here first.
    std::function<bool()> Stop;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// What the key does here, or nothing.
    std::function<void()> ActionOf(const QKeySequence& key) const;
    void CloseCompanion();

    QWidget& m_companion;
    QWidget& m_owner;
    QKeySequence m_toggle;
    QList<QAbstractButton*> m_buttons;
    QList<std::pair<QKeySequence, std::function<void()>>> m_keys;
};

} // namespace quavine
