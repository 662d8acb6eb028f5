#include "publish_inputs.h"

#include <string_view>
#include <utility>

#include "file.h"

namespace ferrowind {

namespace {

// A build given no release host keeps the example host, so the URLs keep their layout.
std::string ReleaseHost()
{
    return BuiltInHostIsPlaceholder() ? std::string("update.example.com") : std::string(FERROWIND_RELEASE_HOST);
}

}  // namespace

// A folder typed with a closing separator (test\) would otherwise give test\\a.zip, which a
// long-form Windows path rejects. A root keeps its separator: "C:" alone is another folder.
std::string WithoutClosingSeparators(std::string path)
{
    const auto isDriveRoot = [&path] { return path.size() == 3 && path[1] == ':'; };
    while (path.size() > 1 && platform::IsPathSeparator(path.back()) && !isDriveRoot())
        path.pop_back();
    return path;
}

bool BuiltInHostIsPlaceholder() { return std::string_view(FERROWIND_RELEASE_HOST).empty(); }
std::string TestBaseUrl() { return "http://" + ReleaseHost() + ":86/test/"; }
std::string ProductBaseUrl() { return "http://" + ReleaseHost() + ":86/product/"; }

std::string FieldLabel(PublishField field)
{
    switch (field) {
    case PublishField::SourceDir: return "程序目录";
    case PublishField::TestDir: return "测试目录";
    case PublishField::ProductDir: return "产品目录";
    case PublishField::ToolDir: return "工具目录";
    case PublishField::ProgramName: return "程序名称";
    case PublishField::MinVersion: return "最低版本";
    case PublishField::MaxVersion: return "最高版本";
    case PublishField::TestUrl: return "测试地址";
    case PublishField::ProductUrl: return "产品地址";
    case PublishField::CodePage: return "代码页";
    case PublishField::DownloadAddress: return "下载地址";
    case PublishField::FullPackageDir: return "全压缩包";
    }
    return {};
}

// The inputs with every folder field as the rest of the publish joins names onto it.
PublishInputs Normalized(const PublishInputs& inputs)
{
    PublishInputs in = inputs;
    for (std::string* dir : {&in.strToolDir, &in.strSourceDir, &in.strTestDir, &in.strProductDir, &in.strFullPackageDir})
        *dir = WithoutClosingSeparators(std::move(*dir));
    return in;
}

std::string InFolder(const std::string& dir, const std::string& name)
{
    return dir + platform::kPathSeparator + name;
}

}  // namespace ferrowind
