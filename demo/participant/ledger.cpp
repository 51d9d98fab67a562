#include "demo/participant/ledger.h"

#include <json/writer.h>

#include <chrono>

namespace participant {

std::int64_t wallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Ledger::~Ledger() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) std::fclose(file_);
}

bool Ledger::open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void Ledger::write(const char* event, Json::Value fields) {
    fields["ev"] = event;
    fields["at"] = static_cast<Json::Int64>(wallMs());
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    const std::string line = Json::writeString(builder, fields) + "\n";
    std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushed line by line: a participant that is killed leaves a ledger
    // that ends with a whole line.
    std::fflush(file_);
}

}  // namespace participant
