#include "ui/widgets/BlankMarks.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <cmath>

namespace quavine {
namespace {

constexpr double CursorReach = 4.0;

} // namespace

TBlankMarks::TBlankMarks(QLineEdit& field) : QWidget(&field), m_field(field)
{
    setObjectName(field.objectName() + QStringLiteral("BlankMarks"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(field.rect());
    field.installEventFilter(this);
    // The text's place moves with every edit, the cursor and the scroll of a long text.
    const auto redraw = [this] { update(); };
    connect(&field, &QLineEdit::textChanged, this, redraw);
    connect(&field, &QLineEdit::cursorPositionChanged, this, redraw);
    connect(&field, &QLineEdit::selectionChanged, this, redraw);
}

bool TBlankMarks::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_field && event->type() == QEvent::Resize)
        setGeometry(m_field.rect());
    if (watched == &m_field &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        update();
    return QWidget::eventFilter(watched, event);
}

QList<QRect> TBlankMarks::Marks() const
{
    const QString text = m_field.displayText();
    if (m_field.echoMode() != QLineEdit::Normal || text.isEmpty())
        return {};
    qsizetype first = 0;
    while (first < text.size() && text.at(first).isSpace())
        ++first;
    qsizetype last = text.size();
    while (last > first && text.at(last - 1).isSpace())
        --last;
    if (first == 0 && last == text.size())
        return {};

    // The field tells where its cursor stands, not where any other letter does: the others are
    // measured from it along the same line of text.
    const QFontMetricsF metrics(m_field.font());
    const int cursor = m_field.cursorPosition();
    // The cursor's rectangle reaches a few pixels to the left of the line it draws.
    const double CursorLeft =
        m_field.inputMethodQuery(Qt::ImCursorRectangle).toRectF().left() + CursorReach;
    const double origin = CursorLeft - metrics.horizontalAdvance(text.left(cursor));
    const QRect inside = m_field.contentsRect();
    QList<QRect> marks;
    const auto mark = [&](qsizetype i) {
        const double left = origin + metrics.horizontalAdvance(text.left(i));
        const double right = origin + metrics.horizontalAdvance(text.left(i + 1));
        const QRect blank(QPoint(static_cast<int>(std::floor(left)), inside.top()),
                          QPoint(static_cast<int>(std::ceil(right)) - 1, inside.bottom()));
        if (blank.intersects(inside))
            marks.append(blank.intersected(inside));
    };
    for (qsizetype i = 0; i < first; ++i)
        mark(i);
    for (qsizetype i = std::max(last, first); i < text.size(); ++i)
        mark(i);
    return marks;
}

void TBlankMarks::paintEvent(QPaintEvent*)
{
    const QList<QRect> marks = Marks();
    if (marks.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The placeholder's colour: seen, yet not taken for a letter of the text.
    QColor colour = m_field.palette().color(QPalette::PlaceholderText);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const double dot = std::max(2.0, QFontMetricsF(m_field.font()).height() / 7.0);
    for (const QRect& blank : marks) {
        const QPointF centre(blank.left() + blank.width() / 2.0,
                             blank.top() + blank.height() / 2.0);
        painter.drawEllipse(centre, dot / 2, dot / 2);
    }
}

} // namespace quavine
