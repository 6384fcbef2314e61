#include "table/text/han_detect.h"

#include <bitset>
#include <string>

#include "table/text/charset.h"

namespace vantorel {

namespace {

// About a thousand of the most frequent characters of Chinese text as office files hold it:
// running text, surnames and given names, places and addresses, goods, units and amounts.
constexpr std::string_view kSimplified =
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着"
    "去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主"
    "行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二"
    "理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走"
    "电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市"
    "眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提"
    "感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它"
    "许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青"
    "管夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步"
    "完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持"
    "取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯"
    "专石若兵弟谁校读志飞观争究包组造落视济喜离虽坏兴切图突注备号码姓龄址省县镇乡村街"
    "巷弄楼栋室层园厦限责股份集团贸易络咨询装饰材料械汽配销售批零超店仓库递输订客户供"
    "称型规格价额税率折扣优惠付款支账票星编序类状态描述颜尺寸积宽橙绿蓝紫黑灰棕粉刘陈"
    "杨赵吴徐孙朱胡郭罗郑梁谢宋唐韩冯邓曹彭曾肖田董袁潘蒋蔡余杜叶苏魏吕丁沈姚卢姜崔钟"
    "谭陆汪范廖贾夏韦邹孟熊秦邱尹薛闫段雷侯龙陶黎贺顾郝龚邵严覃戴莫孔汤温康施牛樊葛邢"
    "齐乔伍庞倪庄聂章鲁岳翟殷詹申欧耿兰焦俞左柳甘祝宁尚符舒阮柯纪梅童凌毕季裴霍涂苗谷"
    "盛曲翁冉骆游辛靳柴蒙鲍喻祁蒲滕屈饶牟艾尤阳穆农卓古吉缪简项芦麦褚娄窦戚岑景宫费卜"
    "冷晏席卫米柏宗瞿桂佟臧闵苟邬卞姬仇栾隋刁沙荣巫寇桑郎甄丛仲虞敖巩佘池查麻苑迟邝伟"
    "芳娜敏静丽磊洋勇艳杰娟涛秀霞刚玉萍琳燕鹏辉斌宇浩凯健俊帆帅旭欣玲婷雪倩颖慧佳琪晶"
    "晨鑫波峰亮丹蕾莉薇瑶璐露春秋冬梓涵轩豪博睿诗雨萱怡嘉津庆浙河湖川福徽辽陕云贵州肃"
    "疆藏港澳湾圳杭汉岛莞锡佛肥哈尔滨泉昌烟绍乌木潍坊珠扬朝淀丰顺沟怀柔密延浦汇普陀虹"
    "宝松奉贤崇荔番禺增盐岗坪脑板冰箱调洗衣热器微炉饭煲耳键盘鼠标显示印充线裤鞋帽袜套"
    "衬衫裙镜食饮奶咖啡茶蔬菜油味饼糖巧克啤酒葡萄纸巾沐浴牙膏刷床具桌椅灯玩母婴药医疗"
    "妆护肤您且昨习朋姐傅角亿壹贰叁肆柒捌玖拾佰仟整辆盒袋瓶根块斤吨升厘毫";

// The same characters in the traditional script.
constexpr std::string_view kTraditional =
    "的一是不了人我在有他這中大來上國個到說們為子和你地出道也時年得就那要下以生會自著"
    "去之過家學對可她里後小麼心多天而能好都然沒日於起還發成事只作當想看文無開手十用主"
    "行方又如前所本見經頭面公同三已老從動兩長知民樣現分將外但身些與高意進把法此實回二"
    "理美點月明其種聲全工己話兒者向情部正名定女問力機給等幾很業最間新什打便位因重被走"
    "電四第門相次東政海口使教西再平真聽世氣信北少關並內加化由卻代軍產入先山五太水萬市"
    "眼體別處總才場師書比住員九笑性通目華報立馬命張活難神數件安表原車白應路期叫死常提"
    "感金何更反合放做系計或司利受光王果親界及今京務制解各任至清物台象記邊共風戰乾接它"
    "許八特覺望直服毛林題建南度統色字請交愛讓認算論百吃義科怎元社術結六功指思非流每青"
    "管夫連遠資隊跟帶花快條院變聯言權往展該領傳近留紅治決周保達辦運武半候七必城父強步"
    "完革深區即求品士轉量空甚眾技輕程告江語英基派滿式李息寫呢識極令黃德收臉錢黨倒未持"
    "取設始版雙歷越史商千片容研像找友孩站廣改議形委早房音火際則首單據導影失拿網香似斯"
    "專石若兵弟誰校讀志飛觀爭究包組造落視濟喜離雖壞興切圖突注備號碼姓齡址省縣鎮鄉村街"
    "巷弄樓棟室層園廈限責股份集團貿易絡咨詢裝飾材料械汽配銷售批零超店倉庫遞輸訂客戶供"
    "稱型規格價額稅率折扣優惠付款支賬票星編序類狀態描述顏尺寸積寬橙綠藍紫黑灰棕粉劉陳"
    "楊趙吳徐孫朱胡郭羅鄭梁謝宋唐韓馮鄧曹彭曾肖田董袁潘蔣蔡余杜葉蘇魏呂丁沈姚盧姜崔鐘"
    "譚陸汪範廖賈夏韋鄒孟熊秦邱尹薛閆段雷侯龍陶黎賀顧郝龔邵嚴覃戴莫孔湯溫康施牛樊葛邢"
    "齊喬伍龐倪莊聶章魯岳翟殷詹申歐耿蘭焦俞左柳甘祝寧尚符舒阮柯紀梅童凌畢季裴霍塗苗谷"
    "盛曲翁冉駱游辛靳柴蒙鮑喻祁蒲滕屈饒牟艾尤陽穆農卓古吉繆簡項蘆麥褚婁竇戚岑景宮費卜"
    "冷晏席衛米柏宗瞿桂佟臧閔苟鄔卞姬仇欒隋刁沙榮巫寇桑郎甄叢仲虞敖鞏佘池查麻苑遲鄺偉"
    "芳娜敏靜麗磊洋勇艷傑娟濤秀霞剛玉萍琳燕鵬輝斌宇浩凱健俊帆帥旭欣玲婷雪倩穎慧佳琪晶"
    "晨鑫波峰亮丹蕾莉薇瑤璐露春秋冬梓涵軒豪博睿詩雨萱怡嘉津慶浙河湖川福徽遼陝雲貴州肅"
    "疆藏港澳灣圳杭漢島莞錫佛肥哈爾濱泉昌煙紹烏木濰坊珠揚朝澱豐順溝懷柔密延浦匯普陀虹"
    "寶松奉賢崇荔番禺增鹽崗坪腦板冰箱調洗衣熱器微爐飯煲耳鍵盤鼠標顯示印充線褲鞋帽襪套"
    "襯衫裙鏡食飲奶咖啡茶蔬菜油味餅糖巧克啤酒葡萄紙巾沐浴牙膏刷床具桌椅燈玩母嬰藥醫療"
    "妝護膚您且昨習朋姐傅角億壹貳叄肆柒捌玖拾佰仟整輛盒袋瓶根塊斤噸升釐毫";

constexpr char32_t kHanFirst = 0x4E00;
constexpr char32_t kHanLast = 0x9FFF;

// Decodes the next code point of valid UTF-8 at `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    char32_t cp;
    std::size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if (c < 0xE0) { cp = (c & 0x1Fu) << 6; len = 2; }
    else if (c < 0xF0) { cp = (c & 0x0Fu) << 12; len = 3; }
    else { cp = (c & 0x07u) << 18; len = 4; }
    if (i + len > s.size()) { i = s.size(); return 0xFFFD; }
    if (len == 2) cp |= cont(1);
    else if (len == 3) cp |= (cont(1) << 6) | cont(2);
    else if (len == 4) cp |= (cont(1) << 12) | (cont(2) << 6) | cont(3);
    i += len;
    return cp;
}

class HanSet {
public:
    explicit HanSet(std::string_view utf8) {
        for (std::size_t i = 0; i < utf8.size();) {
            const char32_t cp = next_code_point(utf8, i);
            if (cp >= kHanFirst && cp <= kHanLast) bits_.set(cp - kHanFirst);
        }
    }
    bool has(char32_t cp) const { return cp >= kHanFirst && cp <= kHanLast && bits_.test(cp - kHanFirst); }

private:
    std::bitset<kHanLast - kHanFirst + 1> bits_;
};

const HanSet& simplified() {
    static const HanSet set(kSimplified);
    return set;
}
const HanSet& traditional() {
    static const HanSet set(kTraditional);
    return set;
}

// What a wrong reading tends to produce: private use, compatibility ideographs, the rare
// extension blocks, C1 controls, replacement and unassigned-looking code points.
bool odd(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0x3400 && cp <= 0x4DBF) || cp >= 0x20000 || cp == 0xFFFD || (cp >= 0x2E80 && cp <= 0x2FDF) ||
           (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3100 && cp <= 0x312F);  // kana, bopomofo
}

struct Tally {
    std::size_t chars = 0, common = 0, odd = 0;
};

Tally tally(std::string_view utf8, const HanSet& common) {
    Tally t;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        if (cp < 0x80) continue;
        ++t.chars;
        if (common.has(cp)) ++t.common;
        else if (odd(cp)) ++t.odd;
    }
    return t;
}

// Converts the sample; a failure within the last three bytes is a character cut by the end of
// the window, and the text before it counts.
bool convert(unsigned codepage, std::string_view in, std::string& out) {
    const charset::Converted c = charset::to_utf8(codepage, in, out);
    if (c.ok) return true;
    if (c.unavailable || c.bad_at + 3 < in.size()) return false;
    for (std::size_t cut = 1; cut <= 3 && cut < in.size(); ++cut) {
        out.clear();
        if (charset::to_utf8(codepage, in.substr(0, in.size() - cut), out).ok) return true;
    }
    return false;
}

}  // namespace

HanEvidence guess_han_codepage(std::string_view bytes, std::size_t window) {
    HanEvidence e;
    std::size_t first = 0;
    while (first < bytes.size() && static_cast<unsigned char>(bytes[first]) < 0x80) ++first;
    if (first == bytes.size()) return e;
    // Everything before the first byte above 0x7F is ASCII, so that byte starts a character.
    // The window ends after a byte below 0x30, which is never inside a GB18030 or Big5
    // character, unless no such byte is near its end.
    std::size_t end = bytes.size();
    if (end - first > window) {
        end = first + window;
        std::size_t cut = end;
        while (cut > first + window / 2 && static_cast<unsigned char>(bytes[cut - 1]) >= 0x30) --cut;
        if (cut > first + window / 2) end = cut;
    }
    const std::string_view sample = bytes.substr(first, end - first);
    e.sample_bytes = sample.size();

    // The structure as GB18030. A two-byte character whose second byte is an ASCII letter and
    // that touches another ASCII letter is what an accented letter inside a Western word gives
    // (Latin-1 "é" before "t"); Chinese text hardly ever has one.
    auto letter = [](unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); };
    bool after_letter = first > 0 && letter(static_cast<unsigned char>(bytes[first - 1]));  // a lone ASCII letter before
    for (std::size_t i = 0; i < sample.size();) {
        const auto c = static_cast<unsigned char>(sample[i]);
        if (c < 0x80 || i + 1 >= sample.size()) {
            after_letter = letter(c);
            ++i;
            continue;
        }
        const auto t = static_cast<unsigned char>(sample[i + 1]);
        if (t >= 0x30 && t <= 0x39) {
            i += 4;
            after_letter = false;
            continue;
        }
        ++e.two_byte;
        if (t < 0x80) {
            ++e.ascii_trail;
            const bool before_letter = i + 2 < sample.size() && letter(static_cast<unsigned char>(sample[i + 2]));
            if (letter(t) && (after_letter || before_letter)) ++e.western;
        }
        after_letter = false;
        i += 2;
    }

    std::string text;
    if (!convert(charset::kGb18030, sample, text)) {
        // Not GB18030: nothing here to choose between; the caller's decoding says where.
        return e;
    }
    const Tally gb = tally(text, simplified());
    e.chars = gb.chars;
    e.gb_common = gb.common;
    e.gb_odd = gb.odd;

    text.clear();
    e.big5_valid = convert(charset::kBig5, sample, text);
    if (e.big5_valid) {
        const Tally b5 = tally(text, traditional());
        e.big5_chars = b5.chars;
        e.big5_common = b5.common;
        e.big5_odd = b5.odd;
    }

    // Scores: common characters count for a reading, odd ones against it (twice: a right
    // reading almost never gives them).
    const long gb_score = static_cast<long>(e.gb_common) - 2 * static_cast<long>(e.gb_odd);
    const long b5_score = static_cast<long>(e.big5_common) - 2 * static_cast<long>(e.big5_odd);
    if (!e.big5_valid) {
        e.guess = HanGuess::Gb18030;
    } else if ((b5_score >= 2 && b5_score >= 2 * gb_score + 2 && e.big5_common * 4 >= e.big5_chars) ||
               (b5_score >= 1 && e.big5_odd == 0 && gb_score < 0)) {
        e.guess = HanGuess::Big5;
    } else if (gb_score >= 2 && gb_score >= 2 * b5_score + 2) {
        e.guess = HanGuess::Gb18030;
    }
    // Western text that is valid GB18030 by accident: accented letters inside words, no common
    // Chinese character to speak of.
    if (e.guess != HanGuess::Big5 && e.western > 0 &&
        (e.gb_common == 0 || (e.gb_common * 5 < e.chars && e.western * 2 >= e.two_byte)))
        e.guess = HanGuess::NotChinese;
    return e;
}

}  // namespace vantorel
