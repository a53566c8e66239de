/*
 * Provides the shared fallback UI, built at the first call.
 */
#include "engine/EngineUI.h"

TEngineUI& SilentEngineUI() {
  static TSilentEngineUI silent;
  return silent;
}
