#pragma once
// The engine context of a test: what the test has set in app(), passed to
// the engine explicitly as the entry points do. One object for the whole
// test program, refreshed from app() at every call, so that the engine
// objects a test made earlier see what it sets afterwards (as they did when
// they read app() themselves).
#include "app/AppContext.h"

namespace tessera::testsupport {

inline const EngineContext& testContext() {
  static EngineContext context;
  context = engineContextFromProcess();
  return context;
}

}  // namespace tessera::testsupport
