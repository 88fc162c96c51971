// The gift record from server JSON, its price text and its send dictionary.
#include <json/reader.h>

#include "app/net/LiveTool.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

}  // namespace

TEST_F(GiftTest, ModelReadsServerElements) {
    struct Case {
        const char* json;
        const char* id;
        int64_t price;
        int64_t coinType;
        const char* desc;
        const char* classifier;
    };
    // The rows put the same fields in different shapes. Whatever cannot be read becomes 0 or an
    // empty string, and the record is still made.
    const Case cases[] = {
        // renamed keys and plain numbers
        {R"({"id":"7","name":"火箭","price":500,"coinType":2,"description":"飞","classifier":"枚"})", "7", 500, 2, "飞", "枚"},
        // numbers as text, id as a number
        {R"({"id":12,"name":"鱼丸","price":"100","coinType":"1"})", "12", 100, 1, "", ""},
        // missing description and classifier, mistyped price: neutral values
        {R"({"id":"3","name":"飞机","price":[1],"coinType":null})", "3", 0, 0, "", ""},
        // a property name is not the key of ID or desc
        {R"({"ID":"9","desc":"x","name":"花"})", "", 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        // Adds the row's JSON to any failure below, including that of the assertion.
        SCOPED_TRACE(c.json);
        auto g = KXGiftModel::fromJson(parse(c.json));
        ASSERT_TRUE(g);
        EXPECT_EQ(g->ID, c.id);
        EXPECT_EQ(g->price, c.price);
        EXPECT_EQ(g->coinType, c.coinType);
        EXPECT_EQ(g->desc, c.desc);
        EXPECT_EQ(g->classifier, c.classifier);
    }
    // Anything but an object gives no record at all, which differs from an object whose fields are
    // unreadable.
    EXPECT_FALSE(KXGiftModel::fromJson(parse("[1,2]")));
    EXPECT_FALSE(KXGiftModel::fromJson(Json::Value("text")));
}

TEST_F(GiftTest, ListSkipsWhatIsNotAnObject) {
    // Two of the five elements are objects; they keep their order and the rest leave no gaps.
    auto list = KXGiftModel::listFromJson(parse(R"([{"id":"1"}, 5, "x", null, {"id":"2"}])"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->ID, "1");
    EXPECT_EQ(list[1]->ID, "2");
    // A single object is not taken for a list of one.
    EXPECT_TRUE(KXGiftModel::listFromJson(parse(R"({"id":"1"})")).empty());
    EXPECT_TRUE(KXGiftModel::listFromJson(Json::Value()).empty());
}

TEST_F(GiftTest, PriceTextNamesTheCurrency) {
    struct Case {
        int64_t price, coinType;
        const char* text;
    };
    // Only coinType 1 gives 柯维币. The other values tried, 2, 0, 3 and -1, fall back to 金币, and a
    // price of 0 is still written out.
    const Case cases[] = {{100, 1, "100柯维币"}, {100, 2, "100金币"}, {5, 0, "5金币"}, {5, 3, "5金币"}, {0, -1, "0金币"}};
    for (const auto& c : cases) {
        auto g = gift("1", "g", c.price, c.coinType);
        EXPECT_EQ(g->priceText(), c.text) << c.coinType;
    }
}

TEST_F(GiftTest, SendDictionaryCarriesExactlyTheCommandKeys) {
    auto g = KXGiftModel::fromJson(parse(R"({"id":"7","name":"火箭","price":500,"coinType":2,"icon":"i","mobileimg":"m"})"));
    Json::Value d = g->sendDictionary(520);
    // JsonCpp returns member names sorted, so the expected list is alphabetical. Comparing the
    // whole list also catches an extra key, such as price, which the record has but the command
    // must not carry.
    EXPECT_EQ(d.getMemberNames(), (std::vector<std::string>{"classifier", "count", "gift", "icon", "mobileimg", "name"}));
    // The record's ID travels under the key gift.
    EXPECT_EQ(d["gift"].asString(), "7");
    EXPECT_EQ(d["count"].asInt64(), 520);
    EXPECT_EQ(d["classifier"].asString(), "");  // the chat client writes "个" for it
    EXPECT_EQ(d["name"].asString(), "火箭");
    EXPECT_EQ(d["mobileimg"].asString(), "m");
    EXPECT_EQ(d["icon"].asString(), "i");
}

TEST_F(GiftTest, RoomGiftListFromTheServiceMapsToModels) {
    Json::Value list(Json::arrayValue);
    list.append(parse(R"({"id":"1","name":"鱼丸","price":"1","coinType":1,"classifier":"个"})"));
    list.append(parse(R"({"id":"2","name":"火箭","price":500,"coinType":"2"})"));
    // The number in the path is the one given to loadLiveGift below; both have to change together.
    standin().api().setData("api/static/live.gifts/10001.json", list);
    std::vector<KXGiftModelPtr> gifts;
    // Every callback sets this, so a refused or failed request ends the wait at once and the size
    // check reports it. The callbacks hold references to these locals, so the test has to wait
    // before leaving.
    bool done = false;
    LiveTool::loadLiveGift(
        "10001",
        [&](const Json::Value& reply) {
            // The callback gets the whole reply, and the list sits under its data key.
            gifts = KXGiftModel::listFromJson(reply["data"]);
            done = true;
        },
        [&](const Json::Value&) { done = true; }, [&](const NetError&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(gifts.size(), 2u);
    EXPECT_EQ(gifts[0]->priceText(), "1柯维币");
    EXPECT_EQ(gifts[1]->priceText(), "500金币");
    EXPECT_EQ(gifts[1]->classifier, "");
}
