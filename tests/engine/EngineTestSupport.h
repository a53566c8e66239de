#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/UpdateEngine.h"
#include "tests/support/ScopedEnvironment.h"

// The engine with its internal operations and the progress window reachable.
class TTestEngine : public TUpdateEngine {
 public:
  using TUpdateEngine::DoFileProgress;
  using TUpdateEngine::DoProgressCancel;
  using TUpdateEngine::DoSetAppParamAfter;
  using TUpdateEngine::DoSetAppParamBefore;
  using TUpdateEngine::DoStatus;
  using TUpdateEngine::Report;
  void OpenProgressWindow() { FProgressForm = UserInterface().CreateProgressWindow(); }
  void CloseProgressWindow() { FProgressForm.reset(); }
};
