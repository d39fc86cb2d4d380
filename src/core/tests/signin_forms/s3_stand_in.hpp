#pragma once
// An S3 service on loopback that answers rclone's S3 calls with S3's own XML: one bucket
// "photos" holding the folder docs/Reports/; the key "GOODKEY" is accepted, "WRONGSECRET"
// stands for a key whose signature does not match.
#include <atomic>
#include <string>

#include "wrenharbor_testing/http_server.hpp"

namespace forms_tests {

namespace s3_stand_in {
using wrenharbor_testing::CannedHttpServer;

inline std::string http_reply(int status, const std::string& type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

inline std::string s3_error(int status, const std::string& code) {
  return http_reply(status, "application/xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>" + code +
                        " from the stand-in</Message><RequestId>4442587FB7D0A2F9</RequestId></Error>");
}

// An S3 service with one bucket "photos" holding the folder docs/Reports/. The key
// "GOODKEY" is accepted; "WRONGSECRET" stands for a key whose signature does not match.
struct S3StandIn {
  std::atomic<int> lists{0};
  CannedHttpServer http{[this](const std::string& request) { return answer(request); }};

  std::string answer(const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    if (request.find("Credential=WRONGSECRET/") != std::string::npos) return s3_error(403, "SignatureDoesNotMatch");
    if (request.find("Credential=GOODKEY/") == std::string::npos) return s3_error(403, "InvalidAccessKeyId");
    if (!line.starts_with("GET /photos?") && !line.starts_with("GET /photos/?")) return s3_error(404, "NoSuchBucket");
    ++lists;
    const bool top = line.find("prefix=docs%2F") != std::string::npos || line.find("prefix=docs/") != std::string::npos;
    const std::string prefix = top ? "docs/" : "";
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult "
        "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Name>photos</Name><Prefix>" +
        prefix + "</Prefix><KeyCount>1</KeyCount><MaxKeys>1000</MaxKeys><Delimiter>/</Delimiter>"
                 "<IsTruncated>false</IsTruncated><CommonPrefixes><Prefix>" +
        (top ? "docs/Reports/" : "docs/") + "</Prefix></CommonPrefixes></ListBucketResult>";
    return http_reply(200, "application/xml", body);
  }
};

}  // namespace s3_stand_in

using s3_stand_in::S3StandIn;

}  // namespace forms_tests
