#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

class QLineEdit;

namespace quavine {

/// Marks the blanks at either end of a text field's text, as editors show trailing blanks: a
/// blank there changes every new name yet cannot be seen. Blanks between words are left
/// unmarked. Lies over the field, a child of it, and takes no mouse or key.
class TBlankMarks final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBlankMarks)

public:
    explicit TBlankMarks(QLineEdit& field);

    /// Where the marked blanks are drawn, in the field's coordinates, first to last.
    QList<QRect> Marks() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit& m_field;
};

} // namespace quavine
