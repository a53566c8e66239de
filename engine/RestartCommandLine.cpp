#include "engine/RestartCommandLine.h"

#include "platform/CommandLine.h"
#include "platform/PathRoutines.h"

std::string QuotedWhenBlank(const std::string& text) {
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

std::string RestartProgram(const std::string& app_name, const std::string& current_folder,
                           bool auto_restart) {
  if (!auto_restart) return "null";
  if (IsAbsolutePath(app_name)) return app_name;
  return WithTrailingDelimiter(current_folder) + app_name;
}

std::string RestartCommandLine(const TRestartRequest& request) {
  return std::to_string(request.process_id) + (request.logging ? " L " : " X ") +
         QuotedWhenBlank(request.program) + " " + QuotedWhenBlank(request.parameters) + " \"" +
         request.download_folder + "\" " + request.components;
}

std::vector<std::string> RestartArguments(const TRestartRequest& request) {
  std::vector<std::string> args{std::to_string(request.process_id), request.logging ? "L" : "X",
                                request.program, request.parameters, request.download_folder};
  // The first five arguments have fixed places, held even by an empty text; the components follow,
  // one argument for each word.
  for (std::string& word : SplitCommandLine(request.components)) args.push_back(std::move(word));
  return args;
}
