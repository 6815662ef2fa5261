// Loading, folding and searching a generated notes folder (bench/make-search-corpus.py).
//
//   QUENDRIL_SEARCH_CORPUS=/tmp/qp-search-bench/10k:/tmp/qp-search-bench/50k
//   build/bench/bench/SearchBench
//
// Each folder gets a Read benchmark (one run: the files' bytes alone, on the workers), a Load
// benchmark (one run: load and index time, arena and resident memory against the corpus size), a
// Fold benchmark (folding throughput over its texts) and Query benchmarks for a rare word, a
// common word, two words and a quoted phrase, limit 500. `all_threads_cpu_ms` counts the workers
// too.
#include "QuendrilCore/base/FilePath.h"
#include "QuendrilCore/base/FileSystem.h"
#include "QuendrilCore/search/NotebookIndexing.h"
#include "QuendrilCore/search/ParallelLoop.h"
#include "QuendrilCore/search/SearchIndex.h"
#include "QuendrilCore/search/SearchQuery.h"
#include "QuendrilCore/search/CaseAccentFolding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// One notes folder's loaded index and figures; the index stays null until loadFolder fills it, and
// bytes is set only by loadBenchmark.
struct Corpus {
    QString folder;
    std::unique_ptr<SearchIndex> index;
    qint64 bytes = 0;
    qint64 sheets = 0;
};

// Kept for the life of the process and keyed by folder path, so the Query benchmarks reuse the
// index the Load benchmark built instead of loading again.
std::map<QString, Corpus>& corpora()
{
    static std::map<QString, Corpus> all;
    return all;
}

// The second field of /proc/self/statm is the resident page count; times the page size it gives
// bytes, so 25,000 pages of 4,096 bytes read as 102.4 MB. An unreadable file gives 0.
double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// CPU time of every thread of the process: the search and the load run on the workers too,
// which the benchmark's CPU column (this thread's) leaves out.
double processCpuSeconds()
{
    // CLOCK_PROCESS_CPUTIME_ID sums the CPU time of all the process's threads.
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Exactly what the notebook loader does, from this thread.
void loadFolder(Corpus& corpus)
{
    // A fresh index replaces any earlier one; the load's outcome is ignored and the sheet count is
    // read back from the index.
    const SheetStore store(corpus.folder, QTimeZone::utc(), SheetEncryption::off());
    corpus.index = std::make_unique<SearchIndex>();
    [[maybe_unused]] const auto outcome = NotebookIndexing::load(store, *corpus.index);
    // malloc_trim then hands freed heap back to the system, so the resident size measured after
    // the load counts what the index keeps rather than scratch memory already freed.
    corpus.sheets = corpus.index->count();
    ::malloc_trim(0);
}

// Sums the sizes that scan reports; a failed scan counts as 0 bytes.
qint64 corpusBytes(const QString& folder)
{
    qint64 bytes = 0;
    const SheetStore store(folder, QTimeZone::utc(), SheetEncryption::off());
    for (const ScannedSheet& sheet : store.scan().value_or(QList<ScannedSheet>{}))
        bytes += sheet.size;
    return bytes;
}

// operator[] creates an empty entry on first use; loading only when there is no index means a
// Query run without a Load first loads here, before its timing starts.
Corpus& loaded(const QString& folder)
{
    Corpus& corpus = corpora()[folder];
    if (!corpus.index) {
        corpus.folder = folder;
        loadFolder(corpus);
    }
    return corpus;
}

// One iteration with manual timing; the old index is dropped and the heap trimmed before the
// resident size is taken, so the growth measured belongs to this load alone.
void loadBenchmark(benchmark::State& state, const QString& folder)
{
    for (auto _ : state) {
        Corpus& corpus = corpora()[folder];
        corpus.folder = folder;
        corpus.index.reset();
        ::malloc_trim(0);
        const double before = residentMegabytes();
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        loadFolder(corpus);
        const double after = residentMegabytes();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.counters["all_threads_cpu_ms"] = (processCpuSeconds() - cpuBefore) * 1e3;
        state.SetIterationTime(took.count());
        // The corpus size is measured after the clock has stopped, so its scan is not counted;
        // rss_per_corpus is growth over size, for example 150 MB over a 100 MB corpus gives 1.5.
        corpus.bytes = corpusBytes(folder);
        const SearchIndex::StorageSize size = corpus.index->storageSize();
        const double corpusMB = double(corpus.bytes) / 1e6;
        state.counters["sheets"] = double(corpus.sheets);
        state.counters["corpus_MB"] = corpusMB;
        state.counters["arena_used_MB"] = double(size.used) / 1e6;
        state.counters["arena_capacity_MB"] = double(size.capacity) / 1e6;
        state.counters["rss_growth_MB"] = after - before;
        state.counters["rss_per_corpus"] = (after - before) / corpusMB;
    }
}

// The floor under the load: the same scan, and every sheet's bytes read on the same workers,
// with no decoding, folding or indexing.
void readBenchmark(benchmark::State& state, const QString& folder)
{
    // Times the scan and the parallel reading of each sheet's file; the total is atomic because
    // the workers add to it at once, and a failed read adds 0.
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const SheetStore store(folder, QTimeZone::utc(), SheetEncryption::off());
        const QList<ScannedSheet> sheets = store.scan().value_or(QList<ScannedSheet>{});
        // The folder's byte path and its slash are built once; each worker appends the sheet's
        // name to it.
        const QByteArray prefix = FilePath::toBytes(folder) + '/';
        std::atomic<qint64> bytes{0};
        ParallelLoop::run(int(sheets.size()), [&](int i) {
            const auto read = FileSystem::readFile(prefix + FilePath::toBytes(sheets[i].name));
            bytes += read ? read->size() : 0;
        });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        state.counters["all_threads_cpu_ms"] = (processCpuSeconds() - cpuBefore) * 1e3;
        state.counters["corpus_MB"] = double(bytes.load()) / 1e6;
    }
}

// Up to the first 5,000 .txt files in listing order are read and decoded before timing; files that
// fail to open are skipped, and each iteration folds all the texts.
void foldBenchmark(benchmark::State& state, const QString& folder)
{
    QList<QString> texts;
    qint64 bytes = 0;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.txt")}, QDir::Files);
    for (const QFileInfo& file : files.mid(0, 5000)) {
        QFile in(file.filePath());
        if (in.open(QIODevice::ReadOnly)) {
            const QByteArray utf8 = in.readAll();
            bytes += utf8.size();
            texts.append(QString::fromUtf8(utf8));
        }
    }
    for (auto _ : state) {
        for (const QString& text : texts)
            benchmark::DoNotOptimize(CaseAccentFolding::foldToUtf8(text));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The index comes from loaded, so any loading happens before the CPU baseline is taken; results
// are capped at 500 and the CPU counter is the all-thread time divided by the iteration count.
void queryBenchmark(benchmark::State& state, const QString& folder, const QString& text)
{
    const Corpus& corpus = loaded(folder);
    const SearchQuery query(text);
    qsizetype found = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const QList<SearchResult> results = corpus.index->search(query, 500);
        found = results.size();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["results"] = double(found);
    state.counters["all_threads_cpu_ms"] =
        (processCpuSeconds() - cpuBefore) * 1e3 / double(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Folders are separated by colons, empty parts skipped; with none given the program exits with
    // status 2.
    const QStringList folders =
        qEnvironmentVariable("QUENDRIL_SEARCH_CORPUS").split(u':', Qt::SkipEmptyParts);
    if (folders.isEmpty()) {
        std::fprintf(stderr,
                     "Set QUENDRIL_SEARCH_CORPUS to folders made by bench/make-search-corpus.py\n");
        return 2;
    }
    const struct {
        const char* name;
        QString query;
    } queries[] = {
        {"rare_word", QStringLiteral("zanzibarite")},
        {"common_word", QStringLiteral("coffee")},
        {"two_words", QStringLiteral("coffee morning")},
        {"quoted_phrase", QStringLiteral("\"creme brulee\"")},
    };
    // Each folder is labelled by its last path component and gets Read, Load, four Query and Fold
    // rows; Load is registered before the Query rows, so in a full run they reuse its index.
    for (const QString& folder : folders) {
        const std::string label = QFileInfo(folder).fileName().toStdString();
        benchmark::RegisterBenchmark(("Read/" + label).c_str(), readBenchmark, folder)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Load/" + label).c_str(), loadBenchmark, folder)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (const auto& query : queries) {
            benchmark::RegisterBenchmark(("Query/" + label + "/" + query.name).c_str(),
                                         queryBenchmark, folder, query.query)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.5);
        }
        benchmark::RegisterBenchmark(("Fold/" + label).c_str(), foldBenchmark, folder)
            ->Unit(benchmark::kMillisecond);
    }
    // Initialize comes after registration and reads the library's own flags, such as filters, from
    // the command line.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
