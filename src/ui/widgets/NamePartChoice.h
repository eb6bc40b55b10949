#pragma once

class QComboBox;

namespace quavine {

/// Fills a page's list of the parts of a name it works on: "Name", "Extension", "Name and
/// extension", each item holding its stored value, which is not its place in the list.
void FillNamePartChoice(QComboBox& list);

} // namespace quavine
