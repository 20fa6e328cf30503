#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pebblenook::test {

// Tiny stand-ins for the vector and tag models, with the file names of the models
// folder, whose answers a test can work out:
// - image/text: the image encoder (8 x 8 input) gives the mean red, green and blue
//   of the picture in the first three of 512 values; the text encoder (77 tokens)
//   counts the tokens "red", "green" and "blue" of the small merges file into those
//   same three values, so "red" finds red pictures.
// - sentence: 16 tokens in, one 8-value vector a token out (last_hidden_state),
//   value k set for the k-th of the words sentenceWords(), so the mean over a text
//   counts those words.
// - tags: an 8 x 8 input and one confidence a label of tagLabels(): "red thing" is
//   the picture's red, "green" its green, "blue sky" its blue, "faint red" 0.149 of
//   its red, "red tint" 0.6 of its red (but needs 0.9), "red thing" again 0.4, and
//   40 labels "tone 0" to "tone 39" at 0.16 to 0.55 of its red.
namespace vectorModels {
inline constexpr int imageText = 1;
inline constexpr int sentence = 2;
inline constexpr int tags = 4;
inline constexpr int all = imageText | sentence | tags;
// Token ids of the merges file.
inline constexpr int redToken = 514;
inline constexpr int blueToken = 517;
inline constexpr int greenToken = 520;
inline constexpr int startToken = 521;
inline constexpr int endToken = 522;
} // namespace vectorModels

// The words the sentence model counts, in order of the vector's values.
const std::vector<std::string>& sentenceWords();

// Copies the model files of `sets` into `models` (created). The models are written
// once per test program by python3.
void installVectorModels(const std::filesystem::path& models, int sets);
// Writes the merges file alone.
void writeMergesFile(const std::filesystem::path& file);

} // namespace pebblenook::test
