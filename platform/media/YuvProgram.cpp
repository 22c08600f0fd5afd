/*
 * Wraps a GL ES 2 program that draws a picture from three one-byte textures, one for each of the
 * Y, U and V planes. Each GL call is guarded by the shared context existing, so without one the
 * methods do nothing or answer false. load compiles and links the program and records the uniform
 * locations. upload makes the textures on first use and refills them for each picture, keeping
 * their sizes so it can choose between new storage and replacing the pixels. prepare, loadMatrix
 * and drawTriangleStrip then bind, set and draw, each making the program current itself.
 */
#include "platform/media/YuvProgram.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstring>

#include "platform/media/GLContext.h"

namespace platform::media {

namespace {

bool haveContext() { return GLContext::shared() != nullptr; }

// Sizes the buffer from the log length GL reports, with a minimum of 1 so data() is writable. It
// then trims at the first NUL, which drops the terminator GL writes.
std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::string programLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// The compiled shader, or 0 with the log in `error`.
GLuint compile(GLenum type, std::string_view text, std::string& error) {
    GLuint shader = glCreateShader(type);
    if (!shader) {
        error = "glCreateShader failed";
        return 0;
    }
    const GLchar* source = text.data();
    const GLint length = GLint(text.size());
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") + " shader: " + shaderLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// U and V must each hold chromaWidth() * chromaHeight() bytes. For 641x481, Y needs 308321 bytes
// and U and V need 320 * 240 = 76800 each. Longer spans also pass.
bool YuvPlanes::isValid() const {
    if (width <= 0 || height <= 0) return false;
    const std::size_t luma = std::size_t(width) * std::size_t(height);
    const std::size_t chroma = std::size_t(chromaWidth()) * std::size_t(chromaHeight());
    return y.size() >= luma && u.size() >= chroma && v.size() >= chroma;
}

YuvProgram::~YuvProgram() {
    deleteTextures();
    deleteProgram();
}

bool YuvProgram::load(std::string_view vertexShader, std::string_view fragmentShader, const YuvUniformNames& names) {
    // The old program is dropped before any check, so a failed load leaves nothing loaded.
    deleteProgram();
    errorLog_.clear();
    if (!haveContext()) {
        errorLog_ = "no GL context";
        return false;
    }
    GLuint vertex = compile(GL_VERTEX_SHADER, vertexShader, errorLog_);
    if (!vertex) return false;
    GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentShader, errorLog_);
    if (!fragment) {
        glDeleteShader(vertex);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute bindings take effect at link time, so they must come before glLinkProgram.
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "texcoord");
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok) {
        // After a good link the shaders are detached and then deleted, so they are freed at once.
        // On failure, deleting the program also releases the attached shaders.
        glDetachShader(program, vertex);
        glDetachShader(program, fragment);
    } else {
        errorLog_ = "link: " + programLog(program);
    }
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (!ok) {
        glDeleteProgram(program);
        return false;
    }
    program_ = program;
    // A name the program does not declare gives -1, and the uniform calls made later ignore that
    // location.
    matrixLocation_ = glGetUniformLocation(program, names.matrix.c_str());
    for (std::size_t i = 0; i < 3; ++i) samplerLocations_[i] = glGetUniformLocation(program, names.samplers[i].c_str());
    return true;
}

void YuvProgram::deleteProgram() {
    // Without a context the name is only forgotten, because GL cannot be called.
    if (program_ && haveContext()) glDeleteProgram(program_);
    program_ = 0;
    matrixLocation_ = -1;
    samplerLocations_ = {-1, -1, -1};
}

void YuvProgram::makeTextures() {
    if (hasTextures() || !haveContext()) return;
    glGenTextures(3, textures_.data());
    for (GLuint t : textures_) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // A size of -1 matches no picture, so each new texture first gets its storage from
    // glTexImage2D.
    textureSizes_.fill(-1);
}

void YuvProgram::deleteTextures() {
    if (hasTextures() && haveContext()) glDeleteTextures(3, textures_.data());
    textures_ = {};
    textureSizes_.fill(-1);
}

bool YuvProgram::upload(const YuvPlanes& planes) {
    GLContext* c = GLContext::shared();
    // The picture is rejected before any texture is touched, so the previous picture stays loaded.
    if (!c || !planes.isValid() || planes.width > c->maxTextureSize() || planes.height > c->maxTextureSize())
        return false;
    makeTextures();
    // Plane rows are packed with no padding. A 641-byte Y row or a 321-byte chroma row is not a
    // multiple of GL's default 4-byte alignment.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int sizes[3][2] = {{planes.width, planes.height},
                             {planes.chromaWidth(), planes.chromaHeight()},
                             {planes.chromaWidth(), planes.chromaHeight()}};
    const std::uint8_t* data[3] = {planes.y.data(), planes.u.data(), planes.v.data()};
    for (std::size_t i = 0; i < 3; ++i) {
        const int w = sizes[i][0], h = sizes[i][1];
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        // Same size as the last picture (every picture of a stream): replace the
        // pixels instead of making new storage.
        if (textureSizes_[2 * i] == w && textureSizes_[2 * i + 1] == h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_LUMINANCE, GL_UNSIGNED_BYTE, data[i]);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, data[i]);
            textureSizes_[2 * i] = w;
            textureSizes_[2 * i + 1] = h;
        }
    }
    return true;
}

void YuvProgram::use() {
    if (program_ && haveContext()) glUseProgram(program_);
}

bool YuvProgram::prepare() {
    // hasTextures() checks only the first name, because makeTextures creates all three together.
    if (!hasTextures() || !program_ || !haveContext()) return false;
    glUseProgram(program_);
    for (std::size_t i = 0; i < 3; ++i) {
        glActiveTexture(GL_TEXTURE0 + GLenum(i));
        glBindTexture(GL_TEXTURE_2D, textures_[i]);
        glUniform1i(samplerLocations_[i], GLint(i));
    }
    return true;
}

void YuvProgram::loadMatrix(std::span<const float, 16> matrix) {
    if (!program_ || !haveContext()) return;
    // GLES 2 sets uniforms of the current program only.
    glUseProgram(program_);
    glUniformMatrix4fv(matrixLocation_, 1, GL_FALSE, matrix.data());
}

void YuvProgram::setVertexArrays(std::span<const float> positions, std::span<const float> texcoords) {
    positions_.assign(positions.begin(), positions.end());
    texcoords_.assign(texcoords.begin(), texcoords.end());
}

void YuvProgram::drawTriangleStrip() {
    // Each vertex takes two floats. With 8 position floats and 10 texcoord floats, 4 vertices are
    // drawn.
    const std::size_t count = std::min(positions_.size(), texcoords_.size()) / 2;
    if (!program_ || count == 0 || !haveContext()) return;
    glUseProgram(program_);
    // Client-side arrays: no buffer object may be bound, or the pointers would be
    // read as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Attribute indices 0 and 1 match the locations bound in load.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions_.data());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texcoords_.data());
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(count));
}

void YuvProgram::clear(float r, float g, float b, float a, bool stencil) {
    if (!haveContext()) return;
    glClearColor(r, g, b, a);
    // Clears whatever framebuffer is bound. Depth is never cleared.
    glClear(GL_COLOR_BUFFER_BIT | (stencil ? GL_STENCIL_BUFFER_BIT : 0));
}

}  // namespace platform::media
