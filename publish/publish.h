#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_inventory.h"
#include "release_manifest.h"

namespace ferrowind {

// The built-in download base URLs of the two channels.
std::string TestBaseUrl();
std::string ProductBaseUrl();

// Everything a publish reads, as the form or the command line holds it.
struct PublishInputs {
    std::string strToolDir;  // its app.xml is the previous release and must survive
    std::string strSourceDir;
    std::string strTestDir;
    std::string strProductDir;
    ManifestFields fields;
    std::string strTestUrl = TestBaseUrl();
    std::string strProductUrl = ProductBaseUrl();
    std::string strCodepage = FERROWIND_ENTRY_CODEPAGE;
    unsigned nJobs = 0;  // 0: one per core
};

enum class FileDecision { New, Changed, Unchanged };

// What a publish would do with one source file, and the times that decided it.
struct FilePlan {
    CLocalFileInfo file;
    FileDecision decision = FileDecision::New;
    std::string strPreviousTime;  // createtime of the paired entry; empty when new
};

// Pairs each file with the first previous entry of the same key; one hash lookup a file.
std::vector<FilePlan> PlanPublish(const std::vector<CLocalFileInfo>& inventory,
                                  const CReleaseManifest& previous);

// The form fields a refusal can name; each front end shows its own name for them
// (FieldLabel gives the form's).
enum class PublishField { SourceDir, TestDir, ProductDir, ToolDir };
std::string FieldLabel(PublishField field);  // "程序目录", "测试目录", "产品目录", "工具目录"

// A configuration a publish refuses before touching anything.
struct Refusal {
    PublishField field = PublishField::SourceDir;
    std::string strMessage;  // why, one line, without the field's name
};

// Checks the inputs and the source listing; nothing on disk is changed.
std::optional<Refusal> CheckPublish(const PublishInputs& inputs,
                                    const std::vector<CLocalFileInfo>& inventory);

struct FileResult {
    std::string strFileName;  // the source file
    std::string strArchive;   // title + ".zip"
    FileDecision decision = FileDecision::New;
    bool ok = true;
    std::string strError;  // why it failed; empty when ok
};

struct PublishReport {
    std::optional<Refusal> refusal;
    std::vector<FileResult> files;      // packed or failed files, in listing order
    std::size_t nUnchanged = 0;
    std::vector<std::string> failures;  // failures outside the files: clearing, manifests
    bool Succeeded() const;
    std::size_t ArchiveCount() const;   // archives completed in both directories
    // "N archives, M unchanged, K failed"
    std::string Summary() const;
    // Every failure, one line each, in step order: clearing, manifests, then the files.
    std::vector<std::string> FailureLines() const;
};

struct PublishProgress {
    std::size_t nFilesDone = 0;
    std::size_t nFilesTotal = 0;
    std::uint64_t nBytesDone = 0;
    std::uint64_t nBytesTotal = 0;
};
// Called from worker threads, one call at a time, after each file and after each block of
// a file large enough to be packed in blocks.
using ProgressCallback = std::function<void(const PublishProgress&)>;

// Clears both publishing directories, writes both manifests, packs every new or changed
// file into the test directory and copies it into the product directory.
PublishReport Publish(const PublishInputs& inputs, const CReleaseManifest& previous,
                      const ProgressCallback& progress = {});

}  // namespace ferrowind
