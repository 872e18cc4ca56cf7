// Profile (INI) files: reading any file, and a write followed by reads.
//
// The input is a file's contents and a section, key and value to write.
// Properties:
//  - a read returns at most 259 bytes, and the default when nothing is found;
//  - after the write, reading the key gives the value back unchanged (cut to
//    the 259-byte buffer at a character boundary);
//  - every other key the file had reads as before the write;
//  - the tray tool's settings reader (QSettings, INI format) reads the value
//    that was written, and what it writes reads as Qt itself reads it, for
//    the names both sides spell alike (see agreesWithQt).

#include "FuzzProperty.h"
#include "platform/CodePage.h"
#include "platform/Profile.h"
#include "platform/ProfileEscapes.h"

#include <QSettings>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace platform;

const std::string kMissing = "\x01missing";

std::string folder;
unsigned fileCounter = 0;

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

struct Name {
    std::string section;
    std::string key;
};

// The section and key names a reader could ask for in this file: a rough
// look at its lines, good enough to pick names to probe.
std::vector<Name> namesIn(const std::string& content)
{
    std::vector<Name> names;
    std::string section;
    std::size_t start = 0;
    while (start < content.size() && names.size() < 16) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = trimmed(std::string_view(content).substr(start, end - start));
        start = end + 1;
        if (line.starts_with('[')) {
            section = profile_escapes::unescapeName(trimmed(line.substr(1, line.find(']') - 1)));
        } else if (!line.starts_with(';') && line.find('=') != std::string::npos) {
            names.push_back({section, profile_escapes::unescapeName(trimmed(line.substr(0, line.find('='))))});
        }
    }
    return names;
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Names both sides spell alike: plain ASCII names (Qt keeps the case of
// names, the profile functions do not look at it) and a section that is not
// Qt's "General" (which Qt keeps for keys outside any group).
bool agreesWithQt(const std::string& section, const std::string& key)
{
    auto plain = [](const std::string& name) {
        return !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-") ==
                                    std::string::npos;
    };
    return plain(section) && plain(key) && section != "General";
}

QString qtKey(const std::string& section, const std::string& key)
{
    return QString::fromStdString(section) + "/" + QString::fromStdString(key);
}

void checkQtReadsTheWrite(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& value)
{
    QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    const QVariant read = settings.value(qtKey(section, key));
    fuzz::require(read.typeId() == QMetaType::QString && read.toString().toStdString() == value,
                  "Qt reads the value the profile functions wrote",
                  fuzz::visible(value) + " read as " + fuzz::visible(read.toString().toStdString()));
}

void checkProfileReadsQtsWrite(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string file = folder + "/qt-" + std::to_string(fileCounter++) + ".ini";
    {
        QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
        settings.setValue(qtKey(section, key), QString::fromStdString(value));
    }
    // What Qt itself reads back (its writer drops a leading U+FEFF).
    const std::string stored =
        QSettings(QString::fromStdString(file), QSettings::IniFormat).value(qtKey(section, key)).toString().toStdString();
    const std::string read = readProfileString(file, section, key, kMissing);
    fuzz::require(read == truncateAnsi(stored, kProfileBufferSize - 1), "the profile functions read what Qt wrote",
                  fuzz::visible(value) + " stored as " + fuzz::visible(stored) + " read as " + fuzz::visible(read));
    ::unlink(file.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The files live in memory where the machine allows, as each input writes one.
    for (const char* base : {static_cast<const char*>("/dev/shm"), static_cast<const char*>(std::getenv("TMPDIR")), static_cast<const char*>("/tmp")}) {
        if (!base)
            continue;
        std::string pattern = std::string(base) + "/tolvan-fuzz-profile-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            folder = pattern;
            break;
        }
    }
    if (folder.empty())
        std::abort();
    std::atexit([] { std::system(("rm -rf '" + folder + "'").c_str()); });
    // Names and values in UTF-8, the ANSI code page of a C locale.
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::unsetenv("LANG");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(40);
    const std::string key = input.ConsumeRandomLengthString(40);
    const std::string value = input.ConsumeRandomLengthString(300);
    const std::string content = input.ConsumeRemainingBytesAsString();

    const std::string file = folder + "/" + std::to_string(fileCounter++) + ".ini";
    writeFile(file, content);

    const std::vector<Name> others = namesIn(content);
    std::vector<std::string> before;
    for (const Name& name : others) {
        before.push_back(readProfileString(file, name.section, name.key, kMissing));
        fuzz::require(before.back() == kMissing || before.back().size() < kProfileBufferSize,
                      "a read fits the buffer");
    }
    fuzz::require(readProfileString(file, section, key, "default", 1) == "", "a one-byte buffer holds nothing");

    const bool namesValid = !trimmed(section).empty() && !trimmed(key).empty();
    const bool written = writeProfileString(file, section, key, value);
    fuzz::require(written == namesValid, "a write with names succeeds", fuzz::visible(section) + fuzz::visible(key));
    if (written && isValidUtf8(section) && isValidUtf8(key)) {
        const std::string read = readProfileString(file, section, key, kMissing);
        fuzz::require(read == truncateAnsi(value, kProfileBufferSize - 1), "the value reads back unchanged",
                      fuzz::visible(value) + " read as " + fuzz::visible(read));
        for (std::size_t i = 0; i < others.size(); ++i) {
            if (sameName(others[i].section, section) && sameName(others[i].key, key))
                continue;
            const std::string after = readProfileString(file, others[i].section, others[i].key, kMissing);
            fuzz::require(after == before[i], "other keys keep their values",
                          "[" + fuzz::visible(others[i].section) + "] " + fuzz::visible(others[i].key) + ": " +
                              fuzz::visible(before[i]) + " became " + fuzz::visible(after));
        }
        if (content.empty() && agreesWithQt(section, key) && isValidUtf8(value)) {
            checkQtReadsTheWrite(file, section, key, value);
            checkProfileReadsQtsWrite(section, key, value);
        }
    }
    ::unlink(file.c_str());
    ::unlink((file + ".lock").c_str());
    return 0;
}
