#pragma once

#include <QObject>
#include <QString>

class QLabel;

namespace quavine {

/// What a status panel says: the standing line (the plan's summary) with, in front of it, a
/// notice of what the user just did, kept until `DropNotice`. The tip holds the whole text, which
/// can be longer than the panel is wide.
class TPanelText final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPanelText)

public:
    TPanelText(QLabel& panel, QObject* parent);

    void SetLine(const QString& line);
    void Tell(const QString& notice);
    /// Forgets the notice; the panel is written again only when it still shows it, since a run
    /// writes its progress there in the meantime.
    void DropNotice();

    const QString& Notice() const { return m_notice; }

private:
    void Show();

    QLabel& m_panel;
    QString m_line;
    QString m_notice;
    QString m_shown; ///< the text last written, to tell whether another hand wrote since
};

} // namespace quavine
