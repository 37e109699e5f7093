#include "ops/guard.h"

#include <new>
#include <optional>
#include <string>

#include "base/failure.h"
#include "platform/env.h"

namespace quorvel {

int RunOperation(Env& env, int failure_status, const std::function<std::string()>& body) {
  std::optional<std::string> message;
  std::string success_text;
  try {
    success_text = body();
  } catch (const Exception& failure) {
    message = failure.Message();
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
  }
  // Written outside the handlers, so the files the body held are already released.
  if (message) {
    WriteLine(env, *message);
    return failure_status;
  }
  WriteLine(env, success_text);
  return 0;
}

}  // namespace quorvel
