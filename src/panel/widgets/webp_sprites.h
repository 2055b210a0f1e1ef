#pragma once

#include <juce_graphics/juce_graphics.h>

// WebP files of the faceplate's art: writing an image (lossy, with alpha only
// when some pixel needs it), reading one back, halving shrinks and the three
// scales the web face loads ("name.webp" at full size, "@1x" at half,
// "@half" at a quarter) with their JSON references. No shared state; any
// thread that owns its images.
namespace velomamp::face {

// Encodes the image at `quality` (clamped to 0..100) and replaces `target`
// with it, creating the parent folder. False, with nothing written, for an
// invalid image, a side of 16384 or more, a failed encode or a failed write.
bool writeWebP(const juce::File& target, const juce::Image& image, float quality);

// The encoder's method, 0 (fastest) to 6 (slowest, smallest files), 6 unless
// changed: tests of what an export writes lower it to keep pictures of the
// full face quick; the files are the same kind either way.
void setWebPMethod(int method);
int webPMethod();

// The encoded bytes writeWebP would write (empty on failure).
juce::MemoryBlock encodeWebP(const juce::Image& image, float quality);

// Decodes WebP bytes into a premultiplied ARGB image, each colour below full
// alpha becoming (c x alpha + 127) / 255; invalid for empty or undecodable
// bytes, an animation, or a side outside 1..16383.
juce::Image decodeWebP(const void* data, size_t size);
// Reads and decodes a file; invalid when it cannot be read or decoded.
juce::Image readWebP(const juce::File& file);

// The image scaled to (max(width, 1), max(height, 1)) in halving steps, then
// one last step to the exact size, all with high resampling quality.
juce::Image shrinkImage(const juce::Image& image, int width, int height);

// {key: name.webp, key1x: name@1x.webp, keyHalf: name@half.webp}.
juce::var spriteRefs(const juce::String& name, const juce::String& key);

// Writes name.webp (quality 70), name@1x.webp (half size, quality 70) and
// name@half.webp (quarter size, `halfQuality`) into `folder`; the references,
// or a void var for an invalid image or a name that would leave the folder.
// Failed writes are not reported.
juce::var spriteVariant(const juce::File& folder, const juce::String& name, const juce::Image& image,
                        const juce::String& key, float halfQuality);

// Writes folder/sprites/name.webp at quality 70; its relative path, or a void
// var when nothing was written (also for a name that would leave the folder).
juce::var spriteFile(const juce::File& folder, const juce::String& name, const juce::Image& image);

}  // namespace velomamp::face
