// Pictures as OpenGL textures, for the window host and the pages' screenshots.
#include "shell/gl_textures.hpp"

#include <cstdint>

namespace wrenharbor {

// Leaves the new texture bound to GL_TEXTURE_2D and records its name, so that release() can delete
// it later.
std::optional<ImTextureID> GlTextures::load(std::string_view, std::span<const std::uint8_t> rgba, int width,
                                            int height) {
  // A 2 by 3 picture must bring exactly 2 * 3 * 4 = 24 bytes, because glTexImage2D gets a bare
  // pointer and reads that many. The casts widen before multiplying, so the product isn't computed
  // in int.
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    return std::nullopt;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  if (texture == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, texture);
  // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  textures_.push_back(texture);
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

void GlTextures::release() {
  if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  // Forgetting the names makes a second call delete nothing.
  textures_.clear();
}

}  // namespace wrenharbor
