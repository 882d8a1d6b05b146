/*
 * Parses, reads and writes the category answer files, turning away any text beyond the byte or
 * entry bound. Read measures the file, reads it and hands the text to Parse; Keep parses the
 * answer only to check it, frees the records and writes the unchanged UTF-8 text. Parse converts
 * UTF-8 to the ANSI code page before ParseSortClass.
 */
#include "library/CategoryFile.h"

#include "foundation/CommonFunc.h"

namespace categoryfile {

namespace {

// Counts each category plus its items, stopping once the count passes the bound. Example: 50
// categories of 80 items give 50 + 4000 = 4050, within 4096.
bool WithinBounds(const CArray<CSortInfo*, CSortInfo*>& arrSorts) {
    INT_PTR nEntries = arrSorts.GetSize();
    for (INT_PTR i = 0; i < arrSorts.GetSize() && nEntries <= kMaxEntries; ++i)
        nEntries += arrSorts[i]->items.GetSize();
    return nEntries <= kMaxEntries;
}

} // namespace

BOOL Parse(const CString& strUtf8, CArray<CSortInfo*, CSortInfo*>& arrSorts) {
    // Records already in the array are dropped without being deleted, so it should come in empty
    // or freed.
    arrSorts.RemoveAll();
    if (static_cast<ULONGLONG>(strUtf8.GetLength()) > kMaxBytes)
        return FALSE;
    g_CommonFunc.ParseSortClass(g_CommonFunc.ConvertCodePage(strUtf8, CP_UTF8, CP_ACP), arrSorts);
    if (WithinBounds(arrSorts))
        return TRUE;
    // Free deletes every record and empties the array, so FALSE comes with no records.
    Free(arrSorts);
    return FALSE;
}

BOOL Read(const CString& strPath, CArray<CSortInfo*, CSortInfo*>& arrSorts) {
    arrSorts.RemoveAll();
    // Measured before it is read: a damaged file is never taken into memory.
    CString text;
    if (g_CommonFunc.GetFileLength(strPath) > kMaxBytes || !g_CommonFunc.ReadWholeFile(strPath, text))
        return FALSE;
    return Parse(text, arrSorts);
}

BOOL Keep(const CString& strPath, const CString& strUtf8Answer) {
    CArray<CSortInfo*, CSortInfo*> sorts;
    if (!Parse(strUtf8Answer, sorts))
        return FALSE;
    Free(sorts);
    return g_CommonFunc.WriteWholeFile(strPath, strUtf8Answer) ? TRUE : FALSE;
}

void Free(CArray<CSortInfo*, CSortInfo*>& arrSorts) {
    for (INT_PTR i = 0; i < arrSorts.GetSize(); ++i)
        delete arrSorts[i];
    arrSorts.RemoveAll();
}

} // namespace categoryfile
