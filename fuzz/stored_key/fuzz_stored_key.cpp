// The stored form of the API key: arbitrary text read back as a key, and any
// key sealed, encoded, decoded and opened again.
#include <cstddef>
#include <cstdint>

#include "core/text/base64.hpp"
#include "platform/linux/secret_key_protector.hpp"
#include "settings/stored_key.hpp"
#include "support/fuzz_app.hpp"

using namespace tallyjot;
using namespace tallyjot::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzProgram program(scratch_dir("stored_key"));
  App& app = program.app;
  const std::string input(as_text(data, size));

  // Base64: only the canonical text decodes, and it encodes back to itself.
  if (auto decoded = base64_decode(input)) {
    if (base64_encode(*decoded) != input) fault("a non-canonical Base64 text decoded");
  }
  if (base64_decode(base64_encode(input)) != input) fault("Base64 round trip lost bytes");

  // A text in clear is the key itself; a sealed one opens to what this user
  // sealed, or to no key at all, never to the sealed text. Blanks around a
  // key are never part of it.
  const std::string read = plain_key_form(app, input);
  std::string_view body = input;
  if (body.substr(0, kSealedKeyMarker.size()) == kSealedKeyMarker)
    body.remove_prefix(kSealedKeyMarker.size());
  auto bytes = is_sealed_key(input) ? base64_decode(body) : std::nullopt;
  auto opened = bytes ? open_with(program.protector.master, *bytes)
                      : Result<std::string>(Error{"not sealed"});
  if (!is_sealed_key(input) ? read != entered_key(input)
                            : (opened ? read != entered_key(*opened) : !read.empty())) {
    fault("a stored text read back as something else");
  }

  // Any key survives a save and a load; the stored form is never the key.
  auto stored = stored_key_form(app, input);
  if (!stored) fault("sealing failed: " + stored.error());
  if (input.empty() != stored->empty()) fault("only the empty key has an empty stored form");
  if (!input.empty() && stored->find(input, kSealedKeyMarker.size()) != std::string::npos &&
      input.size() >= 4) {
    fault("the stored form holds the key in clear");
  }
  if (plain_key_form(app, *stored) != entered_key(input))
    fault("the key did not survive seal and open");

  // Arbitrary bytes as a sealed key: refused or opened, never more.
  auto arbitrary = open_with(program.protector.master, input);
  if (arbitrary && arbitrary->size() + 29 != input.size())
    fault("opened to a text of the wrong length");
  // Under another master key nothing opens.
  if (stored->size() > 0) {
    auto sealed = base64_decode(std::string_view(*stored).substr(kSealedKeyMarker.size()));
    if (stored->rfind(kSealedKeyMarker, 0) != 0 || !sealed)
      fault("the stored form is not marked sealed Base64");
    auto other = open_with(std::string(32, '\x43'), *sealed);
    if (other) fault("a key opened under another master key");
  }
  return 0;
}
