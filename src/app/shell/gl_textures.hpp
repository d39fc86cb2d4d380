// Pictures for the toolkit as OpenGL textures of the current window's context.
#pragma once

#include <GL/gl.h>

#include <vector>

#include "shell/viewport.hpp"

namespace wrenharbor {

// Each picture becomes one texture of the context current when it is loaded; release() deletes
// them all and must run while that context is still current.
class GlTextures final : public TextureLoader {
 public:
  std::optional<ImTextureID> load(std::string_view name, std::span<const std::uint8_t> rgba, int width,
                                  int height) override;
  void release();

 private:
  std::vector<GLuint> textures_;
};

}  // namespace wrenharbor
