#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a person may read of the engine's texts: the log, status reports, boxes
// and dialogs. Secrets are the passwords the engine holds; a secret is found
// without regard to ASCII case, because servers and logs change case.

// An address as it is shown: the user-information part of "scheme://user:password@host/…"
// is left out whole ("scheme://host/…"), the user name too, because an address
// may carry a token there with no password. Text without "://" is no address
// and comes back unchanged.
std::string AddressForDisplay(std::string_view address);

// The user name and password of an address's user-information part, as written
// (empty when it has none), for screening what a server answers to them.
std::pair<std::string, std::string> AddressCredentials(std::string_view address);

// Every secret in the text becomes "***": a secret of four characters or more
// wherever it occurs, a shorter one where it stands as a word of its own (no
// letter or digit runs on from it), so that a one-letter password does not
// mask every word holding that letter. The password part of every
// "scheme://user:password@host" becomes "***" as well.
std::string MaskSecrets(const std::string& text, const std::vector<std::string>& secrets);

// A server's reply as it may be shown or logged. A server can echo what it was
// sent, glued to other text where the word rule above would miss a short
// secret: a reply holding a secret shorter than four characters anywhere, even
// inside a word, is withheld (only its three-digit reply code is kept when no
// secret touches it); otherwise it is masked as MaskSecrets does.
std::string ScreenServerReply(const std::string& reply, const std::vector<std::string>& secrets);
