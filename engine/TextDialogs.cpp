// The what's-new and licence texts: fetched, told apart as plain or rich
// text, and shown in their dialogs or handed to their events instead.
#include "engine/ControlFileIni.h"
#include "engine/FreshFolder.h"
#include "engine/ShownText.h"
#include "engine/UpdateEngine.h"
#include "platform/AsciiText.h"
#include "platform/FileBytes.h"
#include "platform/PathRoutines.h"
#include "platform/PathText.h"
#include "platform/TextDecoding.h"

namespace {

// A rich text is cut where the box reads it; a plain one here.
std::string StreamText(const TMemoryStream& stream, bool rich) {
  return rich ? stream.Bytes() : ShownPlainText(DecodeTextBytes(stream.Bytes()));
}

}  // namespace

std::optional<TUpdateEngine::TTextFile> TUpdateEngine::TextFile(const std::string& section, bool whats_new) {
  const TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  const TControlSection keys = ini.Section(section + LanguageID);
  const std::string address = keys.ReadText("file");
  if (address.empty()) return std::nullopt;
  std::string url = address;
  if (whats_new) {
    if (OnBeforeFileDownload) OnBeforeFileDownload(*this, 0, address, url);
    Report(msgFoundWhatsNew);
  } else {
    Report(msgFoundLicence);
  }
  return TTextFile{url, keys.ReadText("sha256")};
}

std::unique_ptr<TStringList> TUpdateEngine::GetWhatsNew() {
  const std::optional<TTextFile> text = TextFile("whatsnew", true);
  return text ? DownloadTextList(text->address, text->sha256) : nullptr;
}

std::unique_ptr<TMemoryStream> TUpdateEngine::GetWhatsNewStream() {
  const std::optional<TTextFile> text = TextFile("whatsnew", true);
  return text ? DownloadTextStream(text->address, text->sha256) : nullptr;
}

std::unique_ptr<TStringList> TUpdateEngine::GetEULA() {
  const std::optional<TTextFile> text = TextFile("eula", false);
  return text ? DownloadTextList(text->address, text->sha256) : nullptr;
}

std::unique_ptr<TMemoryStream> TUpdateEngine::GetEULAStream() {
  const std::optional<TTextFile> text = TextFile("eula", false);
  return text ? DownloadTextStream(text->address, text->sha256) : nullptr;
}

std::unique_ptr<TStringList> TUpdateEngine::DownloadTextList(const std::string& address,
                                                             const std::string& sha256) {
  std::unique_ptr<TMemoryStream> stream = DownloadTextStream(address, sha256);
  if (!stream) return nullptr;
  return std::make_unique<TStringList>(TextToLines(stream->Bytes()));
}

std::unique_ptr<TMemoryStream> TUpdateEngine::DownloadTextStream(const std::string& address,
                                                                 const std::string& sha256) {
  const TFreshFolder folder("text");
  if (!FetchAgainstDigest(address, WithTrailingDelimiter(folder.Path()), sha256, {kMaxTextBytes, "text"}))
    return nullptr;
  std::optional<std::string> bytes =
      ReadFileBounded(PathFromUtf8(WithTrailingDelimiter(folder.Path()) + URLtoFile(address)), kMaxTextBytes);
  if (!bytes) return nullptr;
  return std::make_unique<TMemoryStream>(std::move(*bytes));
}

// Compares the first five bytes without regard to case, so "{\rtf1" counts as rich, while an empty
// or shorter stream is plain. The second rewind lets a later reader start at the beginning again.
bool TUpdateEngine::IsRichText(TMemoryStream& stream) {
  stream.Seek(0);
  const std::string start = stream.Read(5);
  stream.Seek(0);
  return ToUpperAscii(start) == "{\\RTF";
}

int TUpdateEngine::ShowWhatsNew(TMemoryStream& Stream) {
  int Res = 1;
  const bool rich = IsRichText(Stream);
  // A plain text goes to the event alone; a rich one is always shown.
  if (OnDownloadedWhatsNew && !rich) {
    TStringList list = TextToLines(Stream.Bytes());
    OnDownloadedWhatsNew(*this, list, Res);
    return Res == 1 ? srSuccess : srFailure;
  }

  const TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  const TControlSection texts = ini.Section("whatsnew");
  TWhatsNewDialog dialog;
  dialog.Caption = texts.ReadText("caption");
  if (dialog.Caption.empty()) dialog.Caption = "What's new";
  dialog.OkText = texts.ReadText("okbtn", "Ok");
  dialog.CancelText = texts.ReadText("cancelbtn", "Cancel");
  dialog.Text = StreamText(Stream, rich);
  dialog.Rich = rich;
  if (UserInterface().ShowWhatsNew(dialog)) return srSuccess;
  Report(msgWhatsNewNotAccepted);
  return srFailure;
}

int TUpdateEngine::ShowEULA(TMemoryStream& Stream) {
  int result = srSuccess;
  const bool rich = IsRichText(Stream);
  // The event sees every licence; for a rich one it decides alone, a plain
  // one is shown all the same. Its refusal stands whatever the dialog gives.
  if (OnDownloadedEULA) {
    TStringList list = TextToLines(Stream.Bytes());
    int Res = 1;
    OnDownloadedEULA(*this, list, Res);
    if (Res != 1) result = srFailure;
    if (rich) return result;
  }

  const TControlFileIni ini = TControlFileIni::Open(PathFromUtf8(FControlFileName));
  const TControlSection texts = ini.Section("eula");
  TLicenceDialog dialog;
  dialog.Caption = texts.ReadText("caption");
  dialog.OkText = texts.ReadText("okbtn", "Ok");
  dialog.AcceptText = texts.ReadText("accept", "I accept");
  dialog.NotAcceptText = texts.ReadText("notaccept", "I do not accept");
  dialog.Text = StreamText(Stream, rich);
  dialog.Rich = rich;
  // The dialog can only turn the result to failure, never back. If the handler sets Res to 0 for a
  // plain licence and the user then accepts it, the result is still srFailure.
  if (!UserInterface().ShowLicence(dialog)) result = srFailure;
  return result;
}
