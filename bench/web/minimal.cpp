// Next to nothing: one function the page calls once it has loaded.
#include <emscripten/emscripten.h>

#include <string>

extern "C" EMSCRIPTEN_KEEPALIVE const char* minimal_answer() {
  static const std::string answer = "{\"ok\":true}";
  return answer.c_str();
}
