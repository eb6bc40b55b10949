/*
 * Turns a typed wildcard pattern into a change of the file list's selection. The event filter
 * catches the keypad keys and calls `Ask`, which prompts, has `Apply` match the names and change
 * the rows, then emits the sentence `Told` builds. `Apply` can also be called directly; it neither
 * prompts, checks `Busy` nor emits. The last confirmed pattern is kept and offered at the next
 * prompt.
 */
#include "ui/widgets/PatternSelection.h"

#include "ui/base/ApplicationTitle.h"
#include "ui/widgets/FileListView.h"

#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace quavine {

TNamePatterns::TNamePatterns(const QString& text)
{
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        const QString pattern = part.trimmed();
        // Blank parts are dropped: "*.jpg; ;*.png" gives two patterns.
        if (pattern.isEmpty())
            continue;
        // A name holds no "/", so the wildcards' path rules never come into play.
        m_patterns.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    }
}

bool TNamePatterns::Matches(std::string_view name) const
{
    // A byte that is not UTF-8 becomes one replacement character: one character for "?".
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    // With no patterns the loop never runs, so a blank text matches no file rather than all of
    // them.
    for (const QRegularExpression& pattern : m_patterns) {
        // The converted wildcard is anchored at both ends, so "*.txt" does not match "a.txt.bak".
        if (pattern.match(text).hasMatch())
            return true;
    }
    return false;
}

TPatternSelection::TPatternSelection(TFileListView& files, QWidget& window)
    : QObject(&window), m_files(files), m_window(window)
{
    // `pattern` is overwritten on OK alone; a cancelled box leaves the caller's text as it was.
    Prompt = [this](const QString& prompt, QString& pattern) {
        bool ok = false;
        const QString typed = QInputDialog::getText(&m_window, ApplicationTitle(), prompt,
                                                    QLineEdit::Normal, pattern, &ok);
        if (ok)
            pattern = typed;
        return ok;
    };
    m_files.installEventFilter(this);
}

bool TPatternSelection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_files ||
        (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plus = key->key() == Qt::Key_Plus;
    // The main keyboard's plus and minus lack the keypad flag and pass through, as does a keypad
    // key held with Ctrl, Shift or Alt.
    if ((!plus && key->key() != Qt::Key_Minus) || !key->modifiers().testFlag(Qt::KeypadModifier) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    // Taken here, so that neither a shortcut nor the list's type-to-find gets it.
    event->accept();
    // One press can arrive first as a `ShortcutOverride` and then as a `KeyPress`; asking on the
    // second alone keeps the box from opening twice.
    if (event->type() == QEvent::KeyPress)
        Ask(plus);
    return true;
}

void TPatternSelection::Ask(bool select)
{
    if (Busy && Busy())
        return;
    QString pattern = m_last;
    const QString prompt = select ? QStringLiteral("Select files matching:")
                                  : QStringLiteral("Deselect files matching:");
    if (!Prompt(prompt, pattern))
        return;
    // Remembered before the second check, so a pattern turned away by a run is offered again next
    // time.
    m_last = pattern;
    // The box may have been answered after a run began.
    if (Busy && Busy())
        return;
    const int matched = Apply(TNamePatterns(pattern), select);
    Q_EMIT Applied(Told(pattern, matched, select));
}

QString TPatternSelection::Told(const QString& pattern, int matched, bool select)
{
    const QString quoted = QStringLiteral("\u201c") + pattern.trimmed() + QStringLiteral("\u201d");
    if (matched == 0)
        return QStringLiteral("No file matches %1").arg(quoted);
    const QString files =
        matched == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(matched);
    // Both arguments go in with one call, so a "%1" or "%2" typed in the pattern is not taken for
    // a placeholder.
    return (select ? QStringLiteral("%1 matching %2 selected")
                   : QStringLiteral("%1 matching %2 deselected"))
        .arg(files, quoted);
}

int TPatternSelection::Apply(const TNamePatterns& patterns, bool select)
{
    const std::span<const std::string> names = m_files.Names();
    // One flag per row, in the order of `Names`; `count` includes matching files that were already
    // selected.
    std::vector<std::uint8_t> matched(names.size(), 0);
    int count = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (patterns.Matches(names[i])) {
            matched[i] = 1;
            ++count;
        }
    }
    m_files.SelectRows(matched, select);
    // Where the pattern picked files, the user looks for them; an unchanged selection leaves
    // the view where it was.
    if (count > 0) {
        // Read after the change, so rows selected earlier count too: with row 2 already selected,
        // adding row 40 scrolls to row 2. If deselecting empties the selection, the view stays.
        const std::vector<std::uint8_t> selected = m_files.SelectedFlags();
        const auto first = std::find_if(selected.begin(), selected.end(),
                                        [](std::uint8_t flag) { return flag != 0; });
        if (first != selected.end())
            m_files.scrollTo(m_files.model()->index(static_cast<int>(first - selected.begin()), 0));
    }
    return count;
}

} // namespace quavine
