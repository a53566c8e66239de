#pragma once
#include <string>

// The system's modal HTML dialog for URL, with no parent window: MSHTML.DLL is
// loaded for the call and its ShowHTMLDialog given a URL moniker of the
// address. Without the library or the function nothing happens; one that
// answers E_NOTIMPL has no dialog to show either (Wine's without a browser
// engine). Any other failure throws, with the system's text for it.
void ShowWin32HtmlPage(const std::string& URL);
