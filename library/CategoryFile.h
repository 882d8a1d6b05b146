// The category files (BookClass.xml, MagClass.xml): the store's category answer of a class, kept
// in the Data folder as it came, in UTF-8. A store lists tens of categories, each with a few
// sub-categories: some kilobytes. An answer far beyond that (a broken or hostile store) is taken
// as damaged: it never replaces the last good file, and a file that holds one (an earlier build
// kept every answer) lists no category, so that neither a download worker nor the shelf page
// ever works through it.
//
// Any thread; nothing is kept between calls. A file is replaced whole, as every state file is.
#pragma once

#include "library/SortInfo.h"

namespace categoryfile {

// The bounds of a category list. 2 MiB holds tens of thousands of entries of the store's form,
// 4,096 entries (categories and sub-categories together) a hundred categories with forty
// sub-categories each: both far beyond any store's list, and both read and parsed in
// milliseconds.
constexpr ULONGLONG kMaxBytes = 2 * 1024 * 1024;
constexpr int kMaxEntries = 4096;

// Parses the UTF-8 text into category records in file order (made with new: Free releases
// them). FALSE, with no records, when the text is beyond either bound.
BOOL Parse(const CString& strUtf8, CArray<CSortInfo*, CSortInfo*>& arrSorts);
// The file read and parsed; FALSE, with no records, when it is missing, unreadable or damaged.
BOOL Read(const CString& strPath, CArray<CSortInfo*, CSortInfo*>& arrSorts);
// Keeps the store's answer as the file when it is within the bounds (the user's alone, replaced
// in one rename); FALSE, the file as it was, when the answer is damaged or cannot be written.
BOOL Keep(const CString& strPath, const CString& strUtf8Answer);
void Free(CArray<CSortInfo*, CSortInfo*>& arrSorts);

} // namespace categoryfile
