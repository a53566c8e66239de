// Shows the what's-new dialog once with a generated text and prints how long
// it took until the dialog was painted, and the largest memory the process
// held: text_dialog_bench rich|plain|reference SHAPE MIB. "rich" and "plain"
// are given to the dialog as the engine gives them; "reference" is the plain
// text given whole to the plain box, what a box costs for those bytes.
//   SHAPE: pars (short lines, each its own paragraph), empty (nothing but
//   paragraph ends), formats (a format change every character, no paragraph
//   end), words (text without a paragraph end).
#include <sys/resource.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/ShownText.h"
#include "engine/dialogs/WhatsNewForm.h"

namespace {

std::string Piece(bool rich, const std::string& shape) {
  if (shape == "pars") return rich ? "A line of the text\\par " : "A line of the text\r\n";
  if (shape == "empty") return rich ? "\\par " : "\r\n";
  if (shape == "formats") return rich ? "{\\b x}y" : "xy";
  return "words of text ";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s rich|plain|reference pars|empty|formats|words MIB\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  const bool rich = std::strcmp(argv[1], "rich") == 0, reference = std::strcmp(argv[1], "reference") == 0;
  const size_t size = size_t(std::stoul(argv[3])) << 20;
  const std::string piece = Piece(rich, argv[2]);
  TWhatsNewDialog dialog{"What's new", "Ok", "Cancel", rich ? "{\\rtf1\\ansi " : "", rich};
  while (dialog.Text.size() + piece.size() < size) dialog.Text += piece;
  if (rich) dialog.Text += "}";

  const auto start = std::chrono::steady_clock::now();
  if (!rich && !reference) dialog.Text = ShownPlainText(dialog.Text);
  TWhatsNewForm form(dialog);
  form.show();
  QApplication::processEvents();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f s, max RSS %ld KiB\n", seconds, usage.ru_maxrss);
  return 0;
}
