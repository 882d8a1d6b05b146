// The elements of a state file's root, also when the file was cut short. The XML engine closes an
// element that has no end tag at its start tag and puts the elements it held after it, at its own
// level; so a root without its end tag holds nothing, and its elements stand beside it. Stepping
// into a root with content, and staying beside one without, lets the reader find the root's
// elements either way: every element that stands whole in the text, while the one the cut went
// through keeps only its start tag and holds nothing.
#pragma once

#include "xml/XmlDocument.h"

// With the root element just found: the following FindElement calls look at its elements.
inline void EnterRootContent(CXmlDocument& doc) {
    if (!doc.GetRawContent().IsEmpty())
        doc.IntoElement();
}
