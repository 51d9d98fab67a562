// The JSON codec on the three signal shapes, beside the floor: one plain
// JsonCpp parse with a reader made once.
#include <json/json.h>

#include <memory>
#include <string>

#include "bench_registry.h"
#include "core/json_codec.h"

namespace kivbench {
namespace {

// The value is made and destroyed inside the timed body, as in the floor, so ratio_to_parse
// compares like with like. The kiv:: prefix is needed because the plain name means this benchmark.
void parseJsonText(benchmark::State& state, Shape shape) {
    const std::string text = typicalSignal(shape);
    runTimed(state, text, [&] {
        Json::Value value;
        benchmark::DoNotOptimize(kiv::parseJsonText(text, value, false));
    });
}

void toJsonText(benchmark::State& state, Shape shape) {
    const std::string text = typicalSignal(shape);
    Json::Value value;
    // Parsed once outside the timing, so only the writing is measured; its ratio still compares it
    // with parsing the same text.
    kiv::parseJsonText(text, value, false);
    runTimed(state, text, [&] { benchmark::DoNotOptimize(kiv::toJsonText(value)); });
}

void jsoncppParse(benchmark::State& state, Shape shape) {
    const std::string text = typicalSignal(shape);
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The body does the same work as the floor, so a ratio far from 1 points to a disturbed
    // measurement.
    runTimed(state, text, [&] {
        Json::Value value;
        benchmark::DoNotOptimize(
            reader->parse(text.data(), text.data() + text.size(), &value, nullptr));
    });
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

// What parseJsonText adds to the floor: a reader built for every parse.
void jsoncppNewReader(benchmark::State& state) {
    // Nothing is parsed here: the ratio gives the cost of building a reader in units of one
    // small-signal parse.
    runTimed(state, typicalSignal(Shape::kSmall), [] {
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        benchmark::DoNotOptimize(reader.get());
    });
}

}  // namespace

void registerCodecBenchmarks() {
    for (const Shape shape : {Shape::kSmall, Shape::kThreeActions, Shape::kFourKiB}) {
        const std::string suffix = std::string("/") + shapeName(shape);
        // The shape is passed on to the function at each run, and the suffix makes names such as
        // "codec/jsoncpp_parse/4KiB".
        benchmark::RegisterBenchmark(("codec/jsoncpp_parse" + suffix).c_str(), jsoncppParse, shape);
        benchmark::RegisterBenchmark(("codec/parseJsonText" + suffix).c_str(), parseJsonText,
                                     shape);
        benchmark::RegisterBenchmark(("codec/toJsonText" + suffix).c_str(), toJsonText, shape);
    }
    // Registered once, without a suffix, since building a reader does not depend on the text.
    benchmark::RegisterBenchmark("codec/jsoncpp_new_reader", jsoncppNewReader);
}

}  // namespace kivbench
