// Throughput of the JSON formatter and the region finder on the inputs that
// bench/json-bench-data.py writes (bench/json-compare runs both and the other tools).
//   build/bench/bench/JSONBench   (reads $QUENDRIL_JSON_BENCH_DATA, default build/bench/json-data)
#include "QuendrilCore/json/JSONFormatter.h"
#include "QuendrilCore/json/JSONRegions.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The folder comes from QUENDRIL_JSON_BENCH_DATA when it is set, else from the build's source
// directory; a missing file prints the command that writes the data and exits with status 2, so no
// benchmark runs on empty input.
QByteArray readInput(const char* name)
{
    const QByteArray folder = qEnvironmentVariableIsSet("QUENDRIL_JSON_BENCH_DATA")
                                  ? qgetenv("QUENDRIL_JSON_BENCH_DATA")
                                  : QByteArray(QUENDRIL_SOURCE_DIR "/build/bench/json-data");
    QFile file(QString::fromUtf8(folder + '/' + name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s missing: run bench/json-bench-data.py %s first\n",
                     file.fileName().toUtf8().constData(), folder.constData());
        std::exit(2);
    }
    return file.readAll();
}

// A function-local static, so the file is read once and shared by every benchmark, and the read
// happens before the first timing loop rather than inside it.
const QByteArray& documentBytes()
{
    static const QByteArray bytes = readInput("document.json");
    return bytes;
}

// Decoded once from the same bytes, so the benchmarks that take a QString never time the UTF-8
// decoding.
const QString& documentText()
{
    static const QString text = QString::fromUtf8(documentBytes());
    return text;
}

// The byte count is the UTF-8 file's size even for the benchmarks that work on the decoded text,
// so every row's throughput is against the same figure: 200 iterations over a 5,000,000-byte
// document report 1,000,000,000 bytes, which the library divides by the time.
void setThroughput(benchmark::State& state, qsizetype inputBytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * inputBytes);
    state.counters["input_MB"] = double(inputBytes) / 1e6;
}

// Prints with an indent of 4; a failed print marks the row as an error instead of timing nothing.
void prettyPrintText(benchmark::State& state)
{
    const QString& text = documentText();
    qsizetype outputBytes = 0;
    for (auto _ : state) {
        const auto printed = JSONFormatter::prettyPrint(text, 4);
        if (!printed)
            state.SkipWithError("the document did not print");
        // Only the last iteration's length is kept, counted in UTF-16 units, not bytes.
        outputBytes = printed ? printed->size() : 0;
        benchmark::DoNotOptimize(printed);
    }
    setThroughput(state, documentBytes().size());
    state.counters["output_units"] = double(outputBytes);
}

// The floor under prettyPrintText: a fresh QString of the printed length filled by copying the
// document's units into it, with no lexing at all.
void copyText(benchmark::State& state)
{
    const QString& text = documentText();
    // The printed length is worked out once, outside the timing loop; a failed print gives an
    // empty string and so a zero-length copy.
    const qsizetype outputUnits = JSONFormatter::prettyPrint(text, 4).value_or(QString()).size();
    for (auto _ : state) {
        QString copy(outputUnits, Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(copy.data());
        // Copies the whole document again and again until the printed length is filled, each chunk
        // cut to what is left: a 100-unit document and a 250-unit output copy 100, 100 and 50.
        for (qsizetype at = 0; at < outputUnits; at += text.size())
            std::memcpy(out + at, text.utf16(),
                        size_t(std::min(text.size(), outputUnits - at)) * sizeof(char16_t));
        benchmark::DoNotOptimize(copy.data());
    }
    setThroughput(state, documentBytes().size());
}

// Works on the raw bytes, with no QString in between.
void prettyPrintUTF8(benchmark::State& state)
{
    const QByteArray& bytes = documentBytes();
    for (auto _ : state) {
        const auto printed = JSONFormatter::prettyPrintUTF8(bytes, 4);
        if (!printed)
            state.SkipWithError("the document did not print");
        benchmark::DoNotOptimize(printed);
    }
    setThroughput(state, bytes.size());
}

// The QByteArrayView overload checks the UTF-8 bytes; isValidUnits below runs the QString overload
// on the decoded text.
void isValidUTF8(benchmark::State& state)
{
    const QByteArray& bytes = documentBytes();
    for (auto _ : state) {
        if (!JSONFormatter::isValid(QByteArrayView(bytes)))
            state.SkipWithError("the document is not valid");
    }
    setThroughput(state, bytes.size());
}

void isValidUnits(benchmark::State& state)
{
    const QString& text = documentText();
    for (auto _ : state) {
        if (!JSONFormatter::isValid(text))
            state.SkipWithError("the document is not valid");
    }
    setThroughput(state, documentBytes().size());
}

void tokenizeUnits(benchmark::State& state)
{
    const QString& text = documentText();
    qsizetype count = 0;
    for (auto _ : state) {
        // The token count is kept from the last iteration for the tokens counter.
        const auto tokens = JSONFormatter::tokenize(text, 0);
        if (!tokens)
            state.SkipWithError("the document did not tokenize");
        count = tokens ? tokens->size() : 0;
        benchmark::DoNotOptimize(tokens);
    }
    setThroughput(state, documentBytes().size());
    state.counters["tokens"] = double(count);
}

void findRegions(benchmark::State& state)
{
    // The sheet and the number of values planted in it come from files of the same data folder;
    // the count is trimmed so a trailing newline does not spoil the parse.
    const QByteArray bytes = readInput("sheet.txt");
    const qsizetype planted = readInput("sheet.regions").trimmed().toLongLong();
    const QString sheet = QString::fromUtf8(bytes);
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<TextRange> regions = JSONRegions::find(sheet);
        found = regions.size();
        benchmark::DoNotOptimize(regions);
    }
    // Every planted value found means the search finished inside its work budget.
    if (found != planted)
        state.SkipWithError("the search stopped before finding every region");
    setThroughput(state, bytes.size());
    state.counters["regions"] = double(found);
}

} // namespace

// Each benchmark is registered with its times shown in milliseconds.
BENCHMARK(prettyPrintText)->Unit(benchmark::kMillisecond);
BENCHMARK(copyText)->Unit(benchmark::kMillisecond);
BENCHMARK(prettyPrintUTF8)->Unit(benchmark::kMillisecond);
BENCHMARK(isValidUTF8)->Unit(benchmark::kMillisecond);
BENCHMARK(isValidUnits)->Unit(benchmark::kMillisecond);
BENCHMARK(tokenizeUnits)->Unit(benchmark::kMillisecond);
BENCHMARK(findRegions)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
