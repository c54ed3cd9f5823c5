/*
 * Takes one still picture from a Video4Linux camera and saves it as a JPEG. Both entry points use
 * the first suitable device node, open it afresh and close it before returning. A capture agrees
 * on a format, maps and queues the driver's buffers, starts the stream, and converts only the last
 * of six frames from YUYV to RGBA. Failures after opening leave through one cleanup function, with
 * the reason in why.
 */
#include "platform/sdl/camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/render/image_io.h"

namespace nb {

namespace {

int xioctl(int fd, unsigned long req, void* arg) {
  int r;
  do r = ioctl(fd, req, arg);
  while (r == -1 && errno == EINTR);
  return r;
}

bool captures(int fd) {
  v4l2_capability cap{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
  // capabilities describes the whole physical device, device_caps just this node. A webcam may
  // have a second node that carries no pictures, and only device_caps tells them apart.
  uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

int openCamera() {
  for (int i = 0; i < 10; ++i) {
    std::string dev = "/dev/video" + std::to_string(i);
    // Non-blocking mode makes a later dequeue fail at once if no frame is ready; the waiting is
    // done by select with a time limit. The caller owns the returned descriptor.
    int fd = open(dev.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) continue;
    if (captures(fd)) return fd;
    close(fd);
  }
  return -1;
}

uint8_t clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

} // namespace

bool v4l2HasCamera() {
  int fd = openCamera();
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool v4l2Capture(const std::string& jpegPath, std::string& why) {
  int fd = openCamera();
  if (fd < 0) {
    why = "no camera";
    return false;
  }
  struct Buf {
    void* p = MAP_FAILED;
    size_t len = 0;
  };
  std::vector<Buf> bufs;
  bool streaming = false;
  // Order matters: the stream stops before its buffers are unmapped, and the descriptor closes
  // last because stopping needs it.
  auto finish = [&](bool ok) {
    if (streaming) {
      v4l2_buf_type t = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      xioctl(fd, VIDIOC_STREAMOFF, &t);
    }
    for (Buf& b : bufs)
      if (b.p != MAP_FAILED) munmap(b.p, b.len);
    close(fd);
    return ok;
  };
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = 1280;
  fmt.fmt.pix.height = 720;
  fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // The driver may change the request and still succeed, so the format is checked again and the
  // size is read back below.
  if (xioctl(fd, VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
    why = "the camera offers no YUYV pictures";
    return finish(false);
  }
  int w = int(fmt.fmt.pix.width), h = int(fmt.fmt.pix.height);
  // Rows may be padded, so the driver's row length is used, but never less than the two bytes per
  // pixel that YUYV needs.
  int stride = std::max(int(fmt.fmt.pix.bytesperline), w * 2);
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
    why = "the camera's picture size is out of range";
    return finish(false);
  }
  v4l2_requestbuffers req{};
  req.count = 3;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (xioctl(fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 1) {
    why = "the camera gives no buffers";
    return finish(false);
  }
  // req.count is now what the driver granted, which may differ from the three asked for.
  for (unsigned i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    if (xioctl(fd, VIDIOC_QUERYBUF, &b) != 0) {
      why = "the camera's buffers cannot be mapped";
      return finish(false);
    }
    Buf m;
    m.len = b.length;
    m.p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
    // Stored before the checks so that finish also unmaps a buffer that was mapped but could not
    // be queued.
    bufs.push_back(m);
    if (m.p == MAP_FAILED || xioctl(fd, VIDIOC_QBUF, &b) != 0) {
      why = "the camera's buffers cannot be mapped";
      return finish(false);
    }
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(fd, VIDIOC_STREAMON, &type) != 0) {
    why = "the camera does not start";
    return finish(false);
  }
  streaming = true;
  Image img;
  // The first frames come while the exposure is still settling.
  for (int frame = 0; frame < 6; ++frame) {
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(fd, &fds);
    // Set again on each pass because Linux select changes it to the time left.
    timeval tv{2, 0};
    if (select(fd + 1, &fds, nullptr, nullptr, &tv) <= 0) {
      why = "the camera sends no picture";
      return finish(false);
    }
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd, VIDIOC_DQBUF, &b) != 0) continue;
    // The last row needs no padding: at 1280x720 with 2560-byte rows, 2560 * 719 + 2560 = 1843200
    // bytes are enough. A shorter frame is not converted, and img stays empty.
    if (frame == 5 && b.index < bufs.size() && b.bytesused >= size_t(stride) * size_t(h - 1) + size_t(w) * 2) {
      const uint8_t* src = static_cast<const uint8_t*>(bufs[b.index].p);
      img.resize(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; x += 2) {
          const uint8_t* q = src + size_t(y) * size_t(stride) + size_t(x) * 2;
          // Four bytes hold two pixels as Y0 U Y1 V, so both share one colour pair.
          int u = q[1] - 128, v = q[3] - 128;
          for (int k = 0; k < 2; ++k) {
            int c = (q[k * 2] - 16) * 298;
            uint8_t* o = img.at(x + k, y);
            // Fixed-point conversion scaled by 256, with 128 added to round. White, Y 235 with
            // neutral colour, gives (219 * 298 + 128) >> 8 = 255; brighter values overshoot and
            // are clamped.
            o[0] = clamp8((c + 409 * v + 128) >> 8);
            o[1] = clamp8((c - 100 * u - 208 * v + 128) >> 8);
            o[2] = clamp8((c + 516 * u + 128) >> 8);
            o[3] = 255;
          }
        }
    }
    // Each dequeued buffer goes back to the driver, which would otherwise run out before the sixth
    // frame.
    xioctl(fd, VIDIOC_QBUF, &b);
  }
  if (img.width == 0) {
    why = "the camera sent a broken picture";
    return finish(false);
  }
  if (!writeJpeg(img, 0, 0, w, h, jpegPath, 90)) {
    why = "cannot write " + jpegPath;
    return finish(false);
  }
  return finish(true);
}

} // namespace nb
