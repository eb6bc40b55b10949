#pragma once

class QToolBar;

namespace quavine {

/// Gives a name to every button of the toolbar that shows no text, for screen readers: the
/// toolbar's own button for buttons that do not fit. Buttons with a text are read by their text,
/// whatever it becomes.
void NameTextlessToolBarButtons(QToolBar& toolBar);

} // namespace quavine
