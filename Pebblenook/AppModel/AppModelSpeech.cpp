#include "Pebblenook/AppModel/AppModel.hpp"

#include "PebblenookCore/Media/SpeechModel.hpp"

namespace pebblenook::app {

namespace {

void storeSpeechSetting(Catalog& catalog, bool on) {
    try {
        catalog.setSpeechEnabled(on);
    } catch (const std::exception&) {
        // The switch follows the request; the setting is written again next time.
    }
}

} // namespace

void AppModel::setSpeech(bool on) {
    setSpeechError(std::nullopt);
    if (!on) {
        storeSpeechSetting(*catalog_, false);
        setSpeechOn(false);
        return;
    }
    // A switch that cannot work says why instead of promising a download.
    if (!speechEngine_) {
        setSpeechError(noSpeechEngineText);
        return;
    }
    const std::filesystem::path models = catalog_->paths().models();
    if (SpeechModel::isInstalled(models)) {
        storeSpeechSetting(*catalog_, true);
        setSpeechOn(true);
        scheduler_->poke();
        refreshWork(true);
        return;
    }
    if (speechDownload_) return;  // one download at a time
    if (!speechDownloadOffered_) {
        setSpeechError(noSpeechSourceText);
        return;
    }
    setSpeechDownload(0.0);

    // The transfer blocks, so it gets a thread of its own; its reports hop to the main thread.
    const auto post = mainThreadPoster();
    speechDownloadThread_ = std::jthread([this, models, post, download = speechDownloadFunction_](std::stop_token stop) {
        std::optional<std::string> failure;
        try {
            download(
                models,
                [this, post](double fraction) {
                    post([this, fraction] {
                        if (speechDownload_) setSpeechDownload(fraction);
                    });
                },
                stop);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown error";
        }
        post([this, failure] {
            if (failure) {
                setSpeechError(QStringLiteral("Couldn't download the speech model: ") + QString::fromStdString(*failure));
                setSpeechDownload(std::nullopt);
                return;
            }
            storeSpeechSetting(*catalog_, true);
            setSpeechOn(true);
            scheduler_->poke();
            refreshWork(true);
            showToast(QStringLiteral("Speech transcripts on. Plug in a drive with video or audio to start."));
            setSpeechDownload(std::nullopt);
        });
    });
}

} // namespace pebblenook::app
