#include "wrenharbor_core/s3.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace wrenharbor_core::s3 {
namespace {

using Maybe = std::optional<std::string>;

TEST(S3Forms, KeyIdsAreOneWordWithoutControls) {
  EXPECT_TRUE(key_id("AKIAIOSFODNN7EXAMPLE"));
  EXPECT_TRUE(key_id("  AKIA\t"));
  EXPECT_FALSE(key_id(""));
  EXPECT_FALSE(key_id(" \t "));
  EXPECT_FALSE(key_id("AKIA EXAMPLE"));
  EXPECT_FALSE(key_id("AKIA\x01X"));
  EXPECT_FALSE(key_id("AKIA\xc2\x85X"));  // a C1 control (NEL)
}

TEST(S3Forms, BucketPaths) {
  struct Case {
    const char* typed;
    Maybe expected;
  } cases[] = {
      {"  /photos/  ", "photos"},
      {"/My_Bucket.1/2024/holiday/", "My_Bucket.1/2024/holiday"},
      {"abc", "abc"},
      {"ab", std::nullopt},
      {std::string(64, 'a').c_str(), std::nullopt},
      {"-photos", std::nullopt},
      {"photos.", std::nullopt},
      {"pho+tos", std::nullopt},
      {"photos//2024", std::nullopt},
      {"photos/../etc", std::nullopt},
      {"photos/./x", std::nullopt},
      {"photos/a:b", std::nullopt},
      {"photos/a\\b", std::nullopt},
      {"photos/ padded", std::nullopt},
      {"photos/a\x7f", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bucket_path(c.typed), c.expected) << c.typed;
  EXPECT_EQ(bucket_path(std::string(63, 'a')), std::string(63, 'a'));
}

TEST(S3Forms, Regions) {
  EXPECT_EQ(region("  eu-west_1 "), "eu-west_1");
  EXPECT_EQ(region(""), "");
  EXPECT_EQ(region(std::string(32, 'a')), std::string(32, 'a'));
  EXPECT_EQ(region(std::string(33, 'a')), std::nullopt);
  EXPECT_EQ(region("eu west"), std::nullopt);
  EXPECT_EQ(region("eu.west"), std::nullopt);
}

TEST(S3Forms, Endpoints) {
  struct Case {
    const char* typed;
    Maybe expected;
  } cases[] = {
      {" S3.EU-West-1.AmazonAWS.com/ ", "https://s3.eu-west-1.amazonaws.com"},
      {"https://minio.example.org:9000", "https://minio.example.org:9000"},
      {"http://127.0.0.1:9000", "http://127.0.0.1:9000"},
      {"http://localhost", "http://localhost"},
      {"http://minio.example.org", std::nullopt},
      {"ftp://minio.example.org", std::nullopt},
      {"https://minio.example.org/bucket", std::nullopt},
      {"https://minio.example.org:", std::nullopt},
      {"https://minio.example.org:0", std::nullopt},
      {"https://minio.example.org:65536", std::nullopt},
      {"https://minio.example.org:65535", "https://minio.example.org:65535"},
      {"https://user@minio.example.org", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(endpoint(c.typed), c.expected) << c.typed;
  EXPECT_EQ(host("https://minio.example.org:9000"), "minio.example.org");
  EXPECT_EQ(host("minio.example.org"), "minio.example.org");
}

TEST(S3Forms, VendorsAndTheirRegions) {
  struct Case {
    const char* endpoint;
    const char* vendor;
    Maybe region;
  } cases[] = {
      {"https://s3.amazonaws.com", "AWS", "us-east-1"},
      {"https://s3.eu-central-1.amazonaws.com", "AWS", "eu-central-1"},
      {"https://amazonaws.com", "Other", std::nullopt},
      {"https://0123abc.r2.cloudflarestorage.com", "Cloudflare", "auto"},
      {"https://s3.wasabisys.com", "Wasabi", "us-east-1"},
      {"https://s3.eu-central-2.wasabisys.com", "Wasabi", "eu-central-2"},
      {"https://fsn1.your-objectstorage.com", "Hetzner", "fsn1"},
      {"https://nyc3.digitaloceanspaces.com", "DigitalOcean", "nyc3"},
      {"https://s3.fr-par.scw.cloud", "Scaleway", "fr-par"},
      {"https://eu-002.s3.synologyc2.net", "Synology", "eu-002"},
      {"https://s3.us-west-004.backblazeb2.com", "Other", "us-west-004"},
      {"https://x.s3.us-west-004.backblazeb2.com", "Other", std::nullopt},
      {"https://minio.example.org:9000", "Other", std::nullopt},
      {"https://notamazonaws.com", "Other", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vendor(c.endpoint), c.vendor) << c.endpoint;
    EXPECT_EQ(region_of(c.endpoint), c.region) << c.endpoint;
  }
}

TEST(S3Forms, ErrorsAreExplainedOnlyInTheirFrame) {
  using Sentence = std::optional<std::string_view>;
  const Sentence keys = "the access key ID or the secret access key is not correct";
  struct Case {
    const char* error;
    Sentence sentence;
  } cases[] = {
      {"operation error S3: ListObjectsV2, https response error StatusCode: 403, api error SignatureDoesNotMatch: x",
       keys},
      {"api error InvalidAccessKeyId: The AWS Access Key Id you provided does not exist", keys},
      {"SignatureDoesNotMatch without its frame", std::nullopt},
      {"api error AccessDenied: Access Denied", "this access key has no permission to read the bucket"},
      {"directory not found",
       "the bucket does not exist. Make it on the website of your provider. Wrenharbor does not make buckets"},
      {"api error NoSuchBucket: gone",
       "the bucket does not exist. Make it on the website of your provider. Wrenharbor does not make buckets"},
      {"https response error StatusCode: 301", "the region or the server address is not correct for this bucket"},
      {"api error PermanentRedirect: x", "the region or the server address is not correct for this bucket"},
      {"request send failed, Get \"https://x\": dial tcp", "no connection to the server. Check the server address"},
      {"something else", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(explain(c.error), c.sentence) << c.error;
  EXPECT_TRUE(has_code("api error NoSuchKey: x", "NoSuchKey"));
  EXPECT_FALSE(has_code("api error nosuchkey: x", "NoSuchKey"));
}

}  // namespace
}  // namespace wrenharbor_core::s3
