// An extension classifies text on the device: before its model is there the call asks the user to
// install it, the extension's card offers the model, the user installs it from the loopback model
// hub with progress, and the extension's next classification answers.
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "chat_app_test.hpp"
#include "fakes/fake_huggingface_hub.hpp"
#include "installed_extension.hpp"
#include "support/embedding_model.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tarn::e2e {
namespace {

namespace fs = std::filesystem;

// Drives the real app through the install and use of one local model, with a fake hub in place of
// the public one. The script below calls the classifier for its "sort" command, and the schema
// gives the settings form a button that runs that command. The set-up fills the hub before the app
// starts, and the test then presses the same button twice, with the model's installation between
// the two presses. The first press must end in an error text and the second in a result.
constexpr const char* kMain = R"JS(
export function activate(vesk) {
  return {
    async run(command) {
      if (command !== 'sort') return null;
      const answer = await vesk.models.classifyLocalText({
        model: 'acme/nli',
        input: 'the cat sat on the mat',
        candidates: [{ id: 'cats', label: 'cat' }, { id: 'dogs', label: 'dog' }],
      });
      return { message: 'Filed under ' + answer.bestCandidateId + '.' };
    },
  };
}
)JS";

constexpr const char* kSchema = R"JSON({
  "type": "object",
  "properties": {
    "sort": {"type": "string", "title": "Sorting", "x-vesk-control": "action",
             "x-vesk-action": {"command": "sort", "label": "Sort a note"}}
  }
})JSON";

class ExtensionLocalModels : public ChatAppTest {
protected:
    void SetUp() override {
        const testing::TempDir model("tarn-nli-model");
        testing::write_nli_model(model.path());
        for (const auto& entry : fs::recursive_directory_iterator(model.path())) {
            if (!entry.is_regular_file()) continue;
            // The hub names files by their path inside the model, with forward slashes, so a file
            // at <model>/onnx/a.bin is offered as "onnx/a.bin". It is handed the bytes, not the
            // path.
            hub_.put("acme/nli", fs::relative(entry.path(), model.path()).generic_string(),
                     {.content = testing::read_file(entry.path())});
        }
        // Slow enough that the card shows the download in progress.
        hub_.pace(4 * 1024, std::chrono::milliseconds(40));
        // The base set-up runs last, so the hub already holds the model and its pace by then.
        ChatAppTest::SetUp();
    }

    // Matches a part of the text. Both arguments become JSON strings, so the quotes in a selector
    // such as [data-field="sort"] stay valid in the script. While the text is missing, `?.` gives
    // undefined and the comparison with true keeps the wait going.
    void wait_for_text(std::string_view selector, std::string_view text) {
        chat().wait_for(fmt::format("window.__forms.text({})?.includes({}) === true",
                                    to_json_text(Json(selector)), to_json_text(Json(text))));
    }

    // Must stay declared before address_, whose initialiser asks the hub for its URL; members are
    // initialised in the order of declaration.
    testing::FakeHuggingFaceHub hub_;
    testing::ScopedEnv address_{{"VESKTARN_HF_URL", hub_.url()}};
};

TEST_F(ExtensionLocalModels, TheClassifierModelIsInstalledFromTheCardAndThenClassifies) {
    Json manifest = test_manifest("com.example.sorter", "Sorter", "Files notes.",
                                  Json::array({"models.local", "settings.provide"}));
    manifest["contributes"] = {
        {"settings",
         Json::array({{{"id", "main"}, {"title", "Sorter"}, {"schema", Json::parse(kSchema)}}})}};
    store_installed_extension(chat(), manifest, {{"main.js", kMain}});
    reload();
    chat().wait_for_main_screen();
    // The helpers live on the page's window, which the reload above replaces, so they go in after
    // it.
    evaluate(kFormHelpers);
    click(".main-header", "Extensions");

    click("[data-field=\"sort\"]", "Sort a note");
    wait_for_text("[data-field=\"sort\"] .extension-settings__error",
                  "acme/nli is not downloaded yet. Install it on the extension's card on the "
                  "Extensions screen.");

    const std::string row = "[data-extension=\"com.example.sorter\"] [data-model=\"acme/nli\"]";
    click(row, "Install");
    wait_for_text(row, "Installing…");
    // "Installing…" does not contain "Installed", so the progress text cannot end this wait early.
    wait_for_text(row, "Installed");
    EXPECT_TRUE(invoke("get_managed_local_model_status",
                       {{"input", {{"runtime", "onnx"}, {"model", "acme/nli"}}}})
                    .value["installed"]
                    .get<bool>());

    click("[data-field=\"sort\"]", "Sort a note");
    // The script prints the candidate's id, so the label "cat" comes back as "cats".
    wait_for_text("[data-field=\"sort\"] .extension-settings__result", "Filed under cats.");
}

} // namespace
} // namespace tarn::e2e
