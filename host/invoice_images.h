// The QR codes in a PDF's page images: every image object a page or one of
// its forms draws (each object once), decoded to grey and handed to the QR
// reader.
#pragma once

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

#include "image_decode.h"

namespace fw {

// Images in filters the host cannot decode (JPX, JBIG2, CCITT) or with broken
// data are passed over; a cap ends the scan with its error.
image::Error scanPdfImages(const std::vector<QPDFObjectHandle>& pages, image::Budget& budget,
                           std::vector<std::string>& payloads);

}  // namespace fw
