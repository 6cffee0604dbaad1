#pragma once
// Symbol visibility of the Tobrin library: the library is built with hidden visibility
// and exports only what is marked TOBRIN_API.
//
// Types used in place of the original MFC ones throughout the public headers:
//   CString          -> std::string holding GBK bytes (the system's texts are GBK)
//   CPtrList         -> std::list of std::shared_ptr records (see right_table.h)
//   CTimeSpan        -> std::chrono::seconds
//   BSTR (out)       -> std::u16string (UTF-16 of the GBK text)
//   _timeb           -> tevo::client::_timeb (timeb.h)
//   HANDLE of a card -> tevo::client::card::CardReader* (ic_card.h)

#define TOBRIN_API __attribute__((visibility("default")))
