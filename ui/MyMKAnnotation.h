#pragma once
// A map point with a title, a subtitle and the caller's own index (its row in a
// list, say). There is no map framework here: MapAnnotation is the least of the
// annotation protocol the pin view needs.

#include <cstdint>
#include <string>

namespace ui {

struct LocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
    friend bool operator==(const LocationCoordinate2D&, const LocationCoordinate2D&) = default;
};

// What a pin shows: where it stands and the callout's two lines.
class MapAnnotation {
public:
    virtual ~MapAnnotation() = default;
    virtual LocationCoordinate2D coordinate() const = 0;
    virtual std::string title() const { return {}; }
    virtual std::string subtitle() const { return {}; }
};

class MyMKAnnotation : public MapAnnotation {
public:
    // The first argument is the coordinate, the last the index.
    MyMKAnnotation(LocationCoordinate2D coordinate, std::string title, std::string subtitle, std::int64_t index)
        : coordinate_(coordinate), title_(std::move(title)), subtitle_(std::move(subtitle)), index_(index) {}

    LocationCoordinate2D coordinate() const override { return coordinate_; }
    void setCoordinate(LocationCoordinate2D c) { coordinate_ = c; }
    std::string title() const override { return title_; }
    std::string subtitle() const override { return subtitle_; }
    std::int64_t index() const { return index_; }
    void setIndex(std::int64_t i) { index_ = i; }

private:
    LocationCoordinate2D coordinate_;
    std::string title_;
    std::string subtitle_;
    std::int64_t index_ = 0;
};

}  // namespace ui
