// What answering one request of a page costs: lookup plus decompression of
// the embedded file, nothing cached between requests.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/app_protocol.hpp"
#include "shell/manifest.hpp"

namespace tallyjot {
namespace {

void serve_each_file(benchmark::State& state) {
  const AppManifest manifest = build_generated_context();
  const Asset& asset = manifest.assets.entries[static_cast<size_t>(state.range(0))];
  const std::string url = std::string(kAppOrigin) + std::string(asset.path);
  state.SetLabel(std::string(asset.path) + " (" + std::to_string(asset.size) + " -> " +
                 std::to_string(asset.plain_size) + " bytes)");
  for (auto _ : state) {
    Served s = serve(manifest.assets, url);
    benchmark::DoNotOptimize(s.body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * asset.plain_size));
}

void serve_fallback(benchmark::State& state) {
  const AppManifest manifest = build_generated_context();
  for (auto _ : state) {
    Served s = serve(manifest.assets, "tallyjot://localhost/no/such/page?window=quick-add");
    benchmark::DoNotOptimize(s.body.data());
  }
}

void register_all() {
  const auto entries = build_generated_context().assets.entries;
  for (size_t i = 0; i < entries.size(); ++i) {
    benchmark::RegisterBenchmark("serve_each_file", serve_each_file)->Arg(static_cast<int64_t>(i));
  }
  benchmark::RegisterBenchmark("serve_unknown_path_falls_back_to_index", serve_fallback);
}

}  // namespace
}  // namespace tallyjot

int main(int argc, char** argv) {
  tallyjot::register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
