/*
 * Wraps an adapter or device in a decorator that writes the calls it receives into a RecordingLog,
 * as a name plus its arguments in text, and forwards them to an inner implementation. The same log
 * also steers the outcome: a test can make a call fail by name, by a predicate or through a chosen
 * shader, and the inner object is then left out. The entry is written before failure is decided,
 * so refused calls show up in the log as well. An adapter hands its log to the devices it creates,
 * which puts adapter and device calls into one sequence. When no inner adapter is supplied, the
 * log itself serves as the answers of the null adapter.
 */
#include "platform/gpu/recording_device.h"

#include <algorithm>
#include <cstdio>

namespace platform::gpu {

namespace {

// The separator depends on the text so far, not on the position, so an empty leading part leaves
// no stray comma. The formatters below always return some text for a part, which keeps argument
// positions stable.
std::string Join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += ", ";
    s += p;
  }
  return s;
}

// Also takes flags: a bool widens to 1 or 0. Signed values belong in I, because -1 would widen
// here to 18446744073709551615.
std::string N(uint64_t v) {
  return std::to_string(v);
}
std::string I(int64_t v) {
  return std::to_string(v);
}
// %g keeps six significant digits, so 0.5 gives "0.5" and 1234567 gives "1.23457e+06". Two floats
// that differ only beyond that are recorded alike.
std::string F(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}
template <typename Tag>
std::string H(Handle<Tag> h) {
  return std::to_string(h.id);
}
// Edges are separated by spaces, so the ", " of Join still marks whole arguments: a full 640 by
// 480 rectangle reads "[0 0 640 480]". A missing rectangle reads "null", distinct from an empty
// one.
std::string R(const Rect* r) {
  if (!r) return "null";
  return "[" + I(r->left) + " " + I(r->top) + " " + I(r->right) + " " + I(r->bottom) + "]";
}
// Null data gives "[]" whatever the count, so a call with a bad pointer can still be logged before
// the inner device judges it.
std::string Floats(const float* data, uint32_t count) {
  std::string s = "[";
  for (uint32_t i = 0; data && i < count; ++i) s += (i ? " " : "") + F(data[i]);
  return s + "]";
}
// Elements as offset/type/usage/usage index, stream 0 assumed.
std::string Elements(const VertexElement* elements) {
  std::string text;
  size_t count = 0;
  // The list ends at the element whose stream is 0xFF, which is not written. The cap of 64 bounds
  // the walk if that end marker is missing. An element at offset 12 with type 2, usage 3 and index
  // 0 reads "12/2/3/0"; a null list reads as empty text.
  for (const VertexElement* e = elements; e && e->stream != 0xFF && count < 64; ++e, ++count) {
    text += (count ? ", " : "") + N(e->offset) + "/" + N(e->type) + "/" + N(e->usage) + "/" +
            N(e->usageIndex);
  }
  return text;
}

// Most methods follow one pattern: Pass logs the call and decides whether it may go on, and && or
// an early return keeps a refused call from the inner device. Methods that use Log instead cannot
// be refused by the test. Arguments are formatted before the inner call, so the entry shows what
// the caller passed in.
class RecordingDevice final : public IDevice {
 public:
  RecordingDevice(std::shared_ptr<RecordingLog> log, std::unique_ptr<IDevice> inner)
      : log_(std::move(log)), inner_(std::move(inner)) {}

  VertexBufferHandle CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvfCode,
                                        uint32_t poolKind) override {
    // A refused creation returns a null handle and its entry's result is never filled in; the
    // inner device creates nothing, so there is nothing to release.
    if (!Pass("CreateVertexBuffer", Join({N(length), N(usage), N(fvfCode), N(poolKind)}))) {
      return {};
    }
    return Result(inner_->CreateVertexBuffer(length, usage, fvfCode, poolKind));
  }
  IndexBufferHandle CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format,
                                      uint32_t poolKind) override {
    if (!Pass("CreateIndexBuffer", Join({N(length), N(usage), N(format), N(poolKind)}))) return {};
    return Result(inner_->CreateIndexBuffer(length, usage, format, poolKind));
  }
  TextureHandle CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, uint32_t poolKind) override {
    if (!Pass("CreateTexture",
              Join({N(width), N(height), N(levels), N(usage), N(format), N(poolKind)}))) {
      return {};
    }
    return Result(inner_->CreateTexture(width, height, levels, usage, format, poolKind));
  }
  SurfaceHandle CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                   uint32_t multiSampleType, uint32_t quality,
                                   bool lockable) override {
    // lockable is recorded as 1 or 0, like the discard flag of CreateDepthStencilSurface.
    if (!Pass("CreateRenderTarget", Join({N(width), N(height), N(format), N(multiSampleType),
                                          N(quality), N(lockable)}))) {
      return {};
    }
    return Result(
        inner_->CreateRenderTarget(width, height, format, multiSampleType, quality, lockable));
  }
  SurfaceHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                          uint32_t multiSampleType, uint32_t quality,
                                          bool discard) override {
    if (!Pass("CreateDepthStencilSurface",
              Join({N(width), N(height), N(format), N(multiSampleType), N(quality), N(discard)}))) {
      return {};
    }
    return Result(inner_->CreateDepthStencilSurface(width, height, format, multiSampleType, quality,
                                                    discard));
  }
  VertexDeclarationHandle CreateVertexDeclaration(const VertexElement* elements) override {
    if (!Pass("CreateVertexDeclaration", Elements(elements))) return {};
    return Result(inner_->CreateVertexDeclaration(elements));
  }
  VertexShaderHandle CreateVertexShader(const void* code, size_t size) override {
    // Only the byte size goes into the log; the code itself is shown to the failsWhenDrawn
    // predicate below.
    if (!Pass("CreateVertexShader", N(size))) return {};
    const VertexShaderHandle made = Result(inner_->CreateVertexShader(code, size));
    // The predicate is asked once, at creation, because draws know the shader only by id. Changing
    // it later does not affect shaders already made. A null handle is kept out of the set: its id
    // would match the 0 that stands for no shader bound, and draws without a shader would then
    // fail.
    if (made && FailsWhenDrawn(code, size)) log_->vertexShadersFailingDraws.insert(made.id);
    return made;
  }
  PixelShaderHandle CreatePixelShader(const void* code, size_t size) override {
    if (!Pass("CreatePixelShader", N(size))) return {};
    const PixelShaderHandle made = Result(inner_->CreatePixelShader(code, size));
    if (made && FailsWhenDrawn(code, size)) log_->pixelShadersFailingDraws.insert(made.id);
    return made;
  }

  // The Release overloads log and always forward. They return nothing, so a failure could not be
  // reported, and holding the call back would leave the object alive in the inner device.
  void Release(VertexBufferHandle h) override {
    Log("ReleaseVertexBuffer", H(h));
    inner_->Release(h);
  }
  void Release(IndexBufferHandle h) override {
    Log("ReleaseIndexBuffer", H(h));
    inner_->Release(h);
  }
  void Release(TextureHandle h) override {
    Log("ReleaseTexture", H(h));
    inner_->Release(h);
  }
  void Release(SurfaceHandle h) override {
    Log("ReleaseSurface", H(h));
    inner_->Release(h);
  }
  void Release(VertexDeclarationHandle h) override {
    Log("ReleaseVertexDeclaration", H(h));
    inner_->Release(h);
  }
  void Release(VertexShaderHandle h) override {
    Log("ReleaseVertexShader", H(h));
    inner_->Release(h);
  }
  void Release(PixelShaderHandle h) override {
    Log("ReleasePixelShader", H(h));
    inner_->Release(h);
  }

  void* LockVertexBuffer(VertexBufferHandle h, uint32_t offset, uint32_t size,
                         uint32_t flags) override {
    // A refusal returns null before the inner device is asked, so no lock is taken and no unlock
    // is owed. The returned pointer is not recorded.
    if (!Pass("LockVertexBuffer", Join({H(h), N(offset), N(size), N(flags)}))) return nullptr;
    return inner_->LockVertexBuffer(h, offset, size, flags);
  }
  bool UnlockVertexBuffer(VertexBufferHandle h) override {
    // When the test refuses the unlock, the inner device never hears of it and the buffer stays
    // locked there. The other unlock methods behave the same way.
    return Pass("UnlockVertexBuffer", H(h)) && inner_->UnlockVertexBuffer(h);
  }
  void* LockIndexBuffer(IndexBufferHandle h, uint32_t offset, uint32_t size,
                        uint32_t flags) override {
    if (!Pass("LockIndexBuffer", Join({H(h), N(offset), N(size), N(flags)}))) return nullptr;
    return inner_->LockIndexBuffer(h, offset, size, flags);
  }
  bool UnlockIndexBuffer(IndexBufferHandle h) override {
    return Pass("UnlockIndexBuffer", H(h)) && inner_->UnlockIndexBuffer(h);
  }
  bool LockTexture(TextureHandle h, uint32_t level, const Rect* rect, uint32_t flags,
                   LockedRect& out) override {
    // On a refusal out is left as the caller had it, so it may be read only after a true return.
    return Pass("LockTexture", Join({H(h), N(level), R(rect), N(flags)})) &&
           inner_->LockTexture(h, level, rect, flags, out);
  }
  bool UnlockTexture(TextureHandle h, uint32_t level) override {
    return Pass("UnlockTexture", Join({H(h), N(level)})) && inner_->UnlockTexture(h, level);
  }
  uint32_t GetLevelCount(TextureHandle h) override {
    // Logged without a failure check: a name set to fail has no effect here, and the count always
    // comes from the inner device.
    Log("GetLevelCount", H(h));
    return inner_->GetLevelCount(h);
  }

  SurfaceHandle GetSurfaceLevel(TextureHandle h, uint32_t level) override {
    if (!Pass("GetSurfaceLevel", Join({H(h), N(level)}))) return {};
    // Not passed through Result, unlike the Create methods: the entry holds the arguments but not
    // the surface id. GetBackBuffer, GetRenderTarget and GetDepthStencilSurface do the same.
    return inner_->GetSurfaceLevel(h, level);
  }
  SurfaceHandle GetBackBuffer() override {
    if (!Pass("GetBackBuffer", "")) return {};
    return inner_->GetBackBuffer();
  }
  bool GetSurfaceDesc(SurfaceHandle h, SurfaceDesc& out) override {
    return Pass("GetSurfaceDesc", H(h)) && inner_->GetSurfaceDesc(h, out);
  }
  bool ReadRenderTarget(SurfaceHandle h, void* bytes, int32_t pitch) override {
    // The pitch is signed and recorded as such; the destination pointer is left out of the entry.
    return Pass("ReadRenderTarget", Join({H(h), I(pitch)})) &&
           inner_->ReadRenderTarget(h, bytes, pitch);
  }
  bool StretchRect(SurfaceHandle source, const Rect* sourceRect, SurfaceHandle dest,
                   const Rect* destRect, uint32_t filter) override {
    return Pass("StretchRect", Join({H(source), R(sourceRect), H(dest), R(destRect), N(filter)})) &&
           inner_->StretchRect(source, sourceRect, dest, destRect, filter);
  }

  bool SetRenderTarget(uint32_t index, SurfaceHandle surface) override {
    return Pass("SetRenderTarget", Join({N(index), H(surface)})) &&
           inner_->SetRenderTarget(index, surface);
  }
  SurfaceHandle GetRenderTarget(uint32_t index) override {
    if (!Pass("GetRenderTarget", N(index))) return {};
    return inner_->GetRenderTarget(index);
  }
  bool SetDepthStencilSurface(SurfaceHandle surface) override {
    return Pass("SetDepthStencilSurface", H(surface)) && inner_->SetDepthStencilSurface(surface);
  }
  SurfaceHandle GetDepthStencilSurface() override {
    if (!Pass("GetDepthStencilSurface", "")) return {};
    return inner_->GetDepthStencilSurface();
  }
  bool SetViewport(const Viewport& v) override {
    return Pass("SetViewport",
                Join({I(v.x), I(v.y), N(v.width), N(v.height), F(v.minZ), F(v.maxZ)})) &&
           inner_->SetViewport(v);
  }
  bool GetViewport(Viewport& out) override {
    return Pass("GetViewport", "") && inner_->GetViewport(out);
  }

  bool SetRenderState(uint32_t state, uint32_t value) override {
    return Pass("SetRenderState", Join({N(state), N(value)})) &&
           inner_->SetRenderState(state, value);
  }
  bool GetRenderState(uint32_t state, uint32_t& value) override {
    return Pass("GetRenderState", N(state)) && inner_->GetRenderState(state, value);
  }
  bool SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) override {
    return Pass("SetSamplerState", Join({N(stage), N(type), N(value)})) &&
           inner_->SetSamplerState(stage, type, value);
  }
  bool SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override {
    return Pass("SetTextureStageState", Join({N(stage), N(type), N(value)})) &&
           inner_->SetTextureStageState(stage, type, value);
  }
  bool SetTexture(uint32_t stage, TextureHandle texture) override {
    return Pass("SetTexture", Join({N(stage), H(texture)})) && inner_->SetTexture(stage, texture);
  }
  bool SetTransform(uint32_t state, const float* matrix) override {
    // A transform is sixteen floats; a null matrix is recorded as "[]" and still forwarded,
    // leaving the verdict to the inner device.
    return Pass("SetTransform", Join({N(state), Floats(matrix, matrix ? 16 : 0)})) &&
           inner_->SetTransform(state, matrix);
  }

  bool SetStreamSource(uint32_t stream, VertexBufferHandle buffer, uint32_t offset,
                       uint32_t stride) override {
    return Pass("SetStreamSource", Join({N(stream), H(buffer), N(offset), N(stride)})) &&
           inner_->SetStreamSource(stream, buffer, offset, stride);
  }
  bool SetIndices(IndexBufferHandle buffer) override {
    return Pass("SetIndices", H(buffer)) && inner_->SetIndices(buffer);
  }
  bool SetFVF(uint32_t fvfCode) override {
    return Pass("SetFVF", N(fvfCode)) && inner_->SetFVF(fvfCode);
  }
  bool SetVertexDeclaration(VertexDeclarationHandle declaration) override {
    return Pass("SetVertexDeclaration", H(declaration)) &&
           inner_->SetVertexDeclaration(declaration);
  }

  bool SetVertexShader(VertexShaderHandle shader) override {
    if (!Pass("SetVertexShader", H(shader)) || !inner_->SetVertexShader(shader)) return false;
    // Updated only once the inner device has accepted the shader. After a refused bind the earlier
    // shader is still the bound one, and DrawFails must go on judging draws by it.
    vertexShader_ = shader.id;
    return true;
  }
  bool SetPixelShader(PixelShaderHandle shader) override {
    if (!Pass("SetPixelShader", H(shader)) || !inner_->SetPixelShader(shader)) return false;
    pixelShader_ = shader.id;
    return true;
  }
  bool SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
    // count is in registers of four floats, so count 2 records eight values. The start and count
    // come first, as in "4, 2, [...]".
    return Pass("SetVertexShaderConstantF", Join({N(start), N(count), Floats(data, count * 4)})) &&
           inner_->SetVertexShaderConstantF(start, data, count);
  }
  bool SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
    return Pass("SetPixelShaderConstantF", Join({N(start), N(count), Floats(data, count * 4)})) &&
           inner_->SetPixelShaderConstantF(start, data, count);
  }

  bool SetPixelFog(const PixelFog* fog) override {
    // Null fog is recorded as a bare "0". Real fog adds its values after the type, so even a type
    // numbered 0 reads "0, [...]" and cannot be confused with it.
    std::string args = "0";
    if (fog != nullptr) {
      const float values[] = {fog->linear,      fog->square,     fog->strength,    fog->perFar,
                              fog->perUnit,     fog->extinction, fog->fromClip[0], fog->fromClip[1],
                              fog->fromClip[2], fog->rayX,       fog->rayY};
      // The 11 must match the length of values above; a field added there needs the count raised
      // too, or it is missing from the log.
      args = Join({N(static_cast<uint32_t>(fog->type)), Floats(values, 11)});
    }
    return Pass("SetPixelFog", args) && inner_->SetPixelFog(fog);
  }

  bool Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
    return Pass("Clear", Join({N(flags), N(color), F(z), N(stencil)})) &&
           inner_->Clear(flags, color, z, stencil);
  }
  bool BeginScene() override { return Pass("BeginScene", "") && inner_->BeginScene(); }
  bool EndScene() override { return Pass("EndScene", "") && inner_->EndScene(); }
  bool DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override {
    // The order matters: Pass logs the draw first, then DrawFails checks the bound shaders, and
    // only then does the inner device see it. A draw failed through its shader is therefore still
    // counted in the log.
    return Pass("DrawPrimitive", Join({N(type), N(startVertex), N(primitiveCount)})) &&
           !DrawFails() && inner_->DrawPrimitive(type, startVertex, primitiveCount);
  }
  bool DrawIndexedPrimitive(uint32_t type, int32_t baseVertexIndex, uint32_t minIndex,
                            uint32_t numVertices, uint32_t startIndex,
                            uint32_t primitiveCount) override {
    // baseVertexIndex may be negative and goes through I; the remaining arguments are unsigned.
    return Pass("DrawIndexedPrimitive", Join({N(type), I(baseVertexIndex), N(minIndex),
                                              N(numVertices), N(startIndex), N(primitiveCount)})) &&
           !DrawFails() &&
           inner_->DrawIndexedPrimitive(type, baseVertexIndex, minIndex, numVertices, startIndex,
                                        primitiveCount);
  }
  // The inner device always presents, even when the test wants a failure; the scripted
  // kErrInvalidCall replaces only a kOk result. The refuses predicate is not asked, as this does
  // not go through Pass.
  uint32_t Present() override {
    Log("Present", "");
    const uint32_t result = inner_->Present();
    // A lost device says so whatever the test asked for.
    return result == kOk && log_->Fails("Present") ? kErrInvalidCall : result;
  }

  bool GetDeviceCaps(Caps& out) override {
    return Pass("GetDeviceCaps", "") && inner_->GetDeviceCaps(out);
  }
  uint32_t TestCooperativeLevel() override {
    // The state comes from the inner device alone; a test changes it with ForceDeviceLoss and
    // Reset rather than by making this call fail.
    Log("TestCooperativeLevel", "");
    return inner_->TestCooperativeLevel();
  }
  void ForceDeviceLoss() override {
    Log("ForceDeviceLoss", "");
    inner_->ForceDeviceLoss();
  }
  // A refused Reset stops before the inner device, so a lost device stays lost and the caller can
  // try again.
  bool Reset() override { return Pass("Reset", "") && inner_->Reset(); }

 private:
  void Log(const char* name, std::string args) { log_->calls.push_back({name, std::move(args)}); }

  // Logs the call; false when the test made it fail.
  bool Pass(const char* name, std::string args) {
    // Must come before the checks: refuses is handed the last entry of the log, which has to be
    // this call with its arguments.
    Log(name, std::move(args));
    // Fails goes by name alone, while refuses can also look at the arguments, for example to
    // reject one particular texture size. It is asked only if the name passes, and an unset
    // predicate refuses nothing.
    return !log_->Fails(name) && !(log_->refuses && log_->refuses(log_->calls.back()));
  }

  bool FailsWhenDrawn(const void* code, size_t size) const {
    return log_->failsWhenDrawn && log_->failsWhenDrawn(code, size);
  }
  // A draw through a shader made to fail its draws.
  bool DrawFails() const {
    // Either bound shader is enough to fail the draw. With nothing bound the id is 0, which the
    // Create methods keep out of both sets.
    return log_->vertexShadersFailingDraws.count(vertexShader_) != 0 ||
           log_->pixelShadersFailingDraws.count(pixelShader_) != 0;
  }

  // The parameter named Handle hides the Handle template of the namespace inside this method and
  // stands for a whole handle type, such as TextureHandle.
  template <typename Handle>
  Handle Result(Handle handle) {
    // Fills in the entry that Pass has just added, so it may be used only after Pass in the same
    // method. The inner call runs in between and must not add entries to this log, or the id would
    // land on the wrong one. A failed creation records the id of its null handle.
    log_->calls.back().result = handle.id;
    return handle;
  }

  // Shared with the adapter and the test, so entries can still be read after the device is gone.
  std::shared_ptr<RecordingLog> log_;
  std::unique_ptr<IDevice> inner_;
  uint32_t vertexShader_ = 0;  // bound, by id; 0: none
  uint32_t pixelShader_ = 0;
};

// Works like RecordingDevice, but its Pass knows only failure by name: the refuses predicate is
// never asked about adapter calls.
class RecordingAdapter final : public IAdapter {
 public:
  RecordingAdapter(std::shared_ptr<RecordingLog> log, std::unique_ptr<IAdapter> inner)
      : log_(std::move(log)), inner_(std::move(inner)) {}

  bool GetDeviceCaps(Caps& out) override {
    // Logged as GetAdapterCaps, not under the method's own name, so that tests can count it and
    // make it fail separately from the device's GetDeviceCaps.
    return Pass("GetAdapterCaps", "") && inner_->GetDeviceCaps(out);
  }
  bool CheckDeviceFormat(uint32_t usage, ResourceType type, uint32_t format) override {
    // The two Check methods are logged but cannot be made to fail by name. With the null adapter
    // inside, a test changes their outcome through unsupportedFormats and multiSampleCounts in the
    // log.
    Log("CheckDeviceFormat", Join({N(usage), N(static_cast<uint32_t>(type)), N(format)}));
    return inner_->CheckDeviceFormat(usage, type, format);
  }
  bool CheckDeviceMultiSampleType(uint32_t surfaceFormat, uint32_t multiSampleType) override {
    Log("CheckDeviceMultiSampleType", Join({N(surfaceFormat), N(multiSampleType)}));
    return inner_->CheckDeviceMultiSampleType(surfaceFormat, multiSampleType);
  }
  std::unique_ptr<IDevice> CreateDevice(const PresentParameters& p, uint32_t behaviour) override {
    if (!Pass("CreateDevice",
              Join({N(p.backBufferWidth), N(p.backBufferHeight), N(p.backBufferFormat),
                    N(p.multiSampleType), N(p.enableAutoDepthStencil), N(p.autoDepthStencilFormat),
                    N(p.presentationInterval), N(behaviour)}))) {
      return nullptr;
    }
    // A countdown for callers that retry: with a value of 2 the first two attempts return null and
    // the third reaches the inner adapter. An attempt already failed by name does not use one up.
    // Each attempt is logged.
    if (log_->createDeviceFailures > 0) {
      --log_->createDeviceFailures;
      return nullptr;
    }
    std::unique_ptr<IDevice> device = inner_->CreateDevice(p, behaviour);
    // A failed creation must stay null; wrapped in a RecordingDevice it would look like success
    // and crash on the first forwarded call.
    if (device == nullptr) return nullptr;
    return std::make_unique<RecordingDevice>(log_, std::move(device));
  }
  std::string Name() const override { return "recording"; }

 private:
  void Log(const char* name, std::string args) { log_->calls.push_back({name, std::move(args)}); }
  bool Pass(const char* name, std::string args) {
    Log(name, std::move(args));
    return !log_->Fails(name);
  }

  std::shared_ptr<RecordingLog> log_;
  std::unique_ptr<IAdapter> inner_;
};

// Created on first use and returned by reference. The pointer itself is not replaced afterwards,
// so adapters that copied it and later callers see the same log.
std::shared_ptr<RecordingLog>& SharedLogPointer() {
  static std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
  return log;
}

}  // namespace

// The name must match exactly. Refused and failed calls count too, since they are logged before
// their outcome is known.
size_t RecordingLog::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                           [&](const RecordedCall& c) { return c.name == name; }));
}

// An empty name selects all calls, in the order they were made.
std::vector<std::string> RecordingLog::Lines(std::string_view name) const {
  std::vector<std::string> lines;
  for (const RecordedCall& c : calls) {
    if (name.empty() || c.name == name) lines.push_back(c.Line());
  }
  return lines;
}

RecordingLog& SharedRecordingLog() {
  return *SharedLogPointer();
}

// Assigns into the existing object instead of swapping the pointer, so live adapters, devices and
// references keep using the same log. Besides the calls, this puts the answers, scripted failures
// and failing shader ids back to their defaults.
void ResetSharedRecordingLog() {
  *SharedLogPointer() = RecordingLog();
}

std::unique_ptr<IAdapter> CreateRecordingAdapter() {
  return CreateRecordingAdapter(SharedLogPointer());
}

std::unique_ptr<IAdapter> CreateRecordingAdapter(std::shared_ptr<RecordingLog> log,
                                                 std::unique_ptr<IAdapter> inner) {
  // RecordingLog converts to NullAnswers, so a test that changes caps or formats in the log
  // changes what this null adapter answers. The log is copied here and may be moved from only
  // afterwards.
  if (inner == nullptr) inner = CreateNullAdapter(log);
  return std::make_unique<RecordingAdapter>(std::move(log), std::move(inner));
}

std::unique_ptr<IDevice> CreateRecordingDevice(std::shared_ptr<RecordingLog> log,
                                               const PresentParameters& parameters) {
  // Kept as a separate statement: log must be copied into the null device before the next line
  // moves it away, and the order of arguments within a single call is not fixed.
  std::unique_ptr<IDevice> inner = CreateNullDevice(log, parameters);
  return CreateRecordingDevice(std::move(log), std::move(inner));
}

// Takes ownership of inner, which must not be null: no null device is put in its place here,
// unlike in CreateRecordingAdapter.
std::unique_ptr<IDevice> CreateRecordingDevice(std::shared_ptr<RecordingLog> log,
                                               std::unique_ptr<IDevice> inner) {
  return std::make_unique<RecordingDevice>(std::move(log), std::move(inner));
}

}  // namespace platform::gpu
