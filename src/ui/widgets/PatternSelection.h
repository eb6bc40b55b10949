#pragma once

#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <functional>
#include <string_view>
#include <vector>

class QAbstractItemView;
class QWidget;

namespace quavine {

class TFileListView;

/// File-name patterns as a user types them: `*`, `?` and `[…]` wildcards, letter case ignored,
/// several patterns separated by ";". A name matches when any of them matches it whole.
class TNamePatterns final
{
public:
    explicit TNamePatterns(const QString& text);

    /// No pattern was given (only blanks and separators).
    bool Empty() const { return m_patterns.empty(); }
    /// `name` is a file's name as bytes; bytes that are not UTF-8 match a `?` or `*` each.
    bool Matches(std::string_view name) const;

private:
    std::vector<QRegularExpression> m_patterns;
};

/// Selecting files by a pattern: Ctrl+S (given by the window) and the keypad's "+" in the file
/// list ask for a pattern and add the files that match to the selection; the keypad's "-" asks
/// and takes them out. The list never sees these keys, so its type-to-find does not either.
class TPatternSelection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPatternSelection)

public:
    TPatternSelection(TFileListView& files, QWidget& window);

    /// Asks for a pattern and selects (or deselects) the files it matches; nothing while `Busy`.
    void Ask(bool select);
    /// Adds the files that match `patterns` to the selection, or takes them out of it, and
    /// brings the first selected file into view; the number of files that match.
    int Apply(const TNamePatterns& patterns, bool select);

    /// What a pattern did, as the status bar says it: how many files it selected or deselected,
    /// or that it matched none.
    static QString Told(const QString& pattern, int matched, bool select);

    /// Says when the list may not be changed (during a run).
    std::function<bool()> Busy;
    /// Asks for the pattern: the box unless replaced. Gets the prompt and the last pattern,
    /// gives the pattern, or nothing when cancelled.
    std::function<bool(const QString& prompt, QString& pattern)> Prompt;

Q_SIGNALS:
    /// After every pattern asked for and applied, with the text of Told.
    void Applied(const QString& told);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TFileListView& m_files;
    QWidget& m_window;
    QString m_last = QStringLiteral("*");
};

} // namespace quavine
