// Runs a fuzz target once over every committed seed, without libFuzzer: a fault that the fuzzer
// once found fails the ordinary suite. Usage: seeds_NAME SEED_FOLDER
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    const QDir folder(QFile::decodeName(argv[1]));
    const QStringList seeds = folder.entryList(QDir::Files, QDir::Name);
    if (seeds.isEmpty()) {
        std::fprintf(stderr, "no seeds in %s\n", argv[1]);
        return 1;
    }
    for (const QString& name : seeds) {
        QFile seed(folder.filePath(name));
        if (!seed.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(seed.fileName()));
            return 1;
        }
        const QByteArray bytes = seed.readAll();
        // A broken property aborts inside, naming itself; the seed's name comes first.
        std::fprintf(stderr, "seed %s\n", qPrintable(name));
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()),
                               static_cast<size_t>(bytes.size()));
    }
    std::printf("%lld seeds passed\n", static_cast<long long>(seeds.size()));
    return 0;
}
