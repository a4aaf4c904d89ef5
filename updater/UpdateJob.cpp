/*
 * Turns the updater's two arguments into an UpdateJob, and supplies the missing-argument messages
 * and the label text. The file paths come from the run directory and the application name. The
 * download address is the URL up to its first "#", and the digest and signed name come from the
 * fragment.
 */
#include "updater/UpdateJob.h"

#include "shared/Files.h"
#include "shared/Text.h"
#include "shared/UpdateSignature.h"

namespace pellmar {

std::string MissingArgumentsMessage(std::size_t argumentCount) {
    if (argumentCount == 0) {
        return "软件更新工具不能单独运行。";
    }
    if (argumentCount == 1) {
        return "缺少重要更新信息，软件更新失败。";
    }
    return {};
}

UpdateJob MakeUpdateJob(std::string_view appName, std::string_view updateUrl, std::string_view runDirectory) {
    UpdateJob job;
    job.appName = appName;
    job.updateUrl = updateUrl;
    // The run directory is joined with appName plus ".exe". For "Foo", the download then goes to
    // "Foo.exe.tmp" beside it.
    job.targetPath = JoinPath(runDirectory, job.appName + ".exe");
    job.tempPath = job.targetPath + ".tmp";

    const std::optional<std::size_t> hash = FindText(updateUrl, "#");
    job.downloadAddress = updateUrl.substr(0, hash.value_or(updateUrl.size()));
    const UpdateFragment fragment = ParseUpdateFragment(updateUrl);
    job.digestRequired = fragment.hasDigest;
    job.expectedDigest = fragment.digest;
    // publicKey is left empty here. Without a fragment "name", the signature must cover appName.
    job.signedName = fragment.name.value_or(job.appName);
    return job;
}

std::string UpdatingLabelText(std::string_view appName) {
    std::string text(appName);
    text += "  软件更新中...";
    return text;
}

}  // namespace pellmar
