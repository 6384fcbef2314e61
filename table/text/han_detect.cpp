#include "table/text/han_detect.h"

#include <algorithm>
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

// About six hundred of the most frequent kanji of Japanese text in their Japanese forms:
// running text, family and given names, prefectures and cities, addresses, invoices.
constexpr std::string_view kJapaneseKanji =
    "日一国会人年大十二本中長出三同時政事自行社見月分議後前民生連五発間対上部東者党地"
    "合市業内相方四定今回新場金員九入選立開手米力学問高代明実円関決子動京全目表戦経通"
    "外最言氏現理調体化田当八六約主題下首意法不来作性的要用制治度務強気小七成期公持野"
    "協取都和統以機平総加山思家話世受区領多県続進正安設保改数記院女初北午指権心界支第"
    "産結百派点教報済書府活原先共得解名交資予川向際査勝面委告軍文反元重近千考判認画海"
    "参売利組知案道信策集在件団別物側任引使求所次水半品昨論計死官増係感特情投示変打男"
    "基私各始島直両朝革価式確村提運終挙果西勢減台広容必応演電歳住争談能無再位置企真流"
    "格有疑口過局少放税検藤町常校料沢裁状工建語球営空職証土与急止送援供可役構木割聞身"
    "費付施切由説転食比難防補車優夫研収断井何南石足違消境神番規術護展態導鮮備宅害配副"
    "算視条幹独警宮究育席輸訪楽起万着乗店述残想線率病農州武声質念待試族象銀域助労例衛"
    "然早張映限親額監環験追審商葉義伝働形景落欧担好退準賞訴辺造英被株頭技低毎医復仕去"
    "姿味負閣韓渡失移差衆個門写評課末守若脳極種美岡影命含福蔵量望松非撃佐核観察整段横"
    "融型白深字答夜製票況音申様財港識注呼渉達良響阪帰針専推否友駅込届払客号郵便丁室御"
    "宛殿単値振座普古屋浜戸札幌仙埼玉兵庫静愛潟奈沖縄郡央鈴橋伊林吉々斎清崎森池阿谷遠"
    "青坂斉太浦竹酒柴丸河杉久岩桜尾菊郎花健誠恵裕樹輔翔拓也陽菜衣咲僕彼君貴誰昼晩週曜"
    "火頃左右短遅弱暗黒赤緑黄色読閉買休寝飲歩走降脱押習覚忘誤勿皆";

// About six hundred of the most frequent Hangul syllables: endings and particles, running
// text, family and given names, places and addresses, goods and invoices.
constexpr std::string_view kHangul =
    "이다의는에하고을가로기지서한사리자도인대어나정일수시스있부아제적들해그보전상주게"
    "라여과소장성관국원면용경동연행우를와학화만내것구회신되마발문세위유개생물치비공선"
    "방말은산없때모실요중간계진법무후오분조명민미교각결까본안현영저트드르터니던했었았"
    "습음됩며된될함할합년월날초번호집름휴폰메팀차매출객배송카금액격량단품목코짜참울특"
    "별광역천종강충청북남군읍길파빌딩층김박최윤임권황류홍손백허심노곽엄채염추석설맹탁"
    "왕옥육봉복태형피두감준빈예희철혜숙순애린재승건님씨께죠네데입였겠같않못려으처럼큼"
    "밖든거러래통따련더욱또직접바먼속항끔람술료환운악책넷컴퓨버택점병체찰식당페텔확취"
    "열닫삭편움검색찾꾸붙넣잘완알림프램밀웃워크클언베테블값글꼴쇄새침뒤앞홈업템갈갑걸"
    "겉겨견겼곡곤골곳괜굴굳궁귀규균극근급긍긴깊깨꺼꼬꼭꽃꿈끄끝끼낙난납낭낮냈냉너널넘"
    "녀념녕녹논놀농높놓뇌누눈뉴느늘능닌달담답댁덕덜독돈돌돼둘득듣등디딸떠떡떤뛰뜨뜻락"
    "란랑략런렇레력렬령례록론룡루률른립막많맑맛망맞맥맨머먹멀몇몸몰묵뭐믿및반받밝밤벌"
    "범벗벤벨벽변볼봄불브빛빠빨뿌살삼섬센셋솔쇠숨쉬쉽슬싫십싶싸쌀써쓰씩앉야약양억얼엔"
    "온올옷왔왜외욕응익읽잃잊작잔잠잡절져족존졸좋죽줄즈즉즐증질짓째쪽찌착찬창첫촌총축"
    "춤측친칠커케콘큰키타탈토투틀티판팔패퍼평폐포폭표푸풍필핵향험혈협혹혼활획효훈흐흔"
    "흘흥흰히힘잎";

constexpr char32_t kHanFirst = 0x4E00;
constexpr char32_t kHanLast = 0x9FFF;
constexpr char32_t kHangulFirst = 0xAC00;
constexpr char32_t kHangulLast = 0xD7A3;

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

// A set of characters of one block (CJK ideographs or Hangul syllables).
template <char32_t First, char32_t Last>
class CharSet {
public:
    explicit CharSet(std::string_view utf8) {
        for (std::size_t i = 0; i < utf8.size();) {
            const char32_t cp = next_code_point(utf8, i);
            if (cp >= First && cp <= Last) bits_.set(cp - First);
        }
    }
    bool has(char32_t cp) const { return cp >= First && cp <= Last && bits_.test(cp - First); }

private:
    std::bitset<Last - First + 1> bits_;
};
using HanSet = CharSet<kHanFirst, kHanLast>;

const HanSet& simplified() {
    static const HanSet set(kSimplified);
    return set;
}
const HanSet& traditional() {
    static const HanSet set(kTraditional);
    return set;
}
const HanSet& japanese_kanji() {
    static const HanSet set(kJapaneseKanji);
    return set;
}
const CharSet<kHangulFirst, kHangulLast>& hangul() {
    static const CharSet<kHangulFirst, kHangulLast> set(kHangul);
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

bool private_use(char32_t cp) { return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xE000 && cp <= 0xF8FF) || cp == 0xFFFD; }
bool rare_han(char32_t cp) {
    return (cp >= 0x3400 && cp <= 0x4DBF) || cp >= 0x20000 || (cp >= 0x2E80 && cp <= 0x2FDF);
}
bool kana(char32_t cp) { return cp >= 0x3041 && cp <= 0x30FF; }
bool hangul_syllable(char32_t cp) { return cp >= kHangulFirst && cp <= kHangulLast; }

// Counts the characters above ASCII of a reading, those that speak for it and, of the others,
// those that speak against it.
template <class Good, class Odd>
Tally tally_by(std::string_view utf8, Good good, Odd odd) {
    Tally t;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        if (cp < 0x80) continue;
        ++t.chars;
        if (good(cp)) ++t.common;
        else if (odd(cp)) ++t.odd;
    }
    return t;
}

Tally tally(std::string_view utf8, const HanSet& common) {
    return tally_by(utf8, [&](char32_t cp) { return common.has(cp); }, odd);
}

// Japanese: kana and frequent kanji count for the reading; Hangul, jamo, bopomofo, private use
// and rare ideographs against it.
Tally tally_japanese(std::string_view utf8) {
    return tally_by(
        utf8, [](char32_t cp) { return kana(cp) || japanese_kanji().has(cp); },
        [](char32_t cp) {
            return private_use(cp) || rare_han(cp) || (cp >= 0xF900 && cp <= 0xFAFF) || hangul_syllable(cp) ||
                   (cp >= 0x3100 && cp <= 0x318F);
        });
}

// Korean: frequent syllables count for the reading; kana (full and half width), bopomofo,
// private use and rare ideographs against it. Hanja and other syllables are neither.
Tally tally_korean(std::string_view utf8) {
    return tally_by(
        utf8, [](char32_t cp) { return hangul().has(cp); },
        [](char32_t cp) {
            return private_use(cp) || rare_han(cp) || kana(cp) || (cp >= 0xFF61 && cp <= 0xFF9F) ||
                   (cp >= 0x3100 && cp <= 0x312F);
        });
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

// Characters of the Big5 reading in the areas that Big5 leaves to private use and the Hong Kong
// supplement assigns (code page 950 gives them as private-use characters on every platform).
std::size_t count_private_use(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        n += cp >= 0xE000 && cp <= 0xF8FF;
    }
    return n;
}

long score(std::size_t common, std::size_t odd) { return static_cast<long>(common) - 2 * static_cast<long>(odd); }

// GB18030 or Big5 (or neither, or Western text); gives the better reading's score.
long guess_chinese(HanEvidence& e) {
    // Scores: common characters count for a reading, odd ones against it (twice: a right
    // reading almost never gives them).
    const long gb_score = score(e.gb_common, e.gb_odd);
    const long b5_score = score(e.big5_common, e.big5_odd);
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
    return e.big5_valid ? std::max(gb_score, b5_score) : gb_score;
}

// The sample as Japanese (Shift-JIS and EUC-JP: the better one) and as Korean.
void read_others(HanEvidence& e, std::string_view sample, std::string& text) {
    e.others_read = true;
    long best = 0;
    for (const unsigned cp : {charset::kShiftJis, charset::kEucJp}) {
        text.clear();
        if (!convert(cp, sample, text)) continue;
        const Tally t = tally_japanese(text);
        if (e.jp_codepage == 0 || score(t.common, t.odd) > best) {
            e.jp_codepage = cp;
            e.jp_chars = t.chars;
            e.jp_good = t.common;
            e.jp_odd = t.odd;
            best = score(t.common, t.odd);
        }
    }
    text.clear();
    e.kr_valid = convert(charset::kKorean, sample, text);
    if (e.kr_valid) {
        const Tally t = tally_korean(text);
        e.kr_chars = t.chars;
        e.kr_good = t.common;
        e.kr_odd = t.odd;
    }
}

// Japanese or Korean: read when far better than the Chinese reading (most characters among
// the frequent ones, hardly anything odd, twice the score), said when only better.
void weigh_others(HanEvidence& e, long chinese) {
    const long jp = e.jp_codepage ? score(e.jp_good, e.jp_odd) : -1;
    const long kr = e.kr_valid ? score(e.kr_good, e.kr_odd) : -1;
    const bool japanese = jp >= kr;
    const long s = japanese ? jp : kr;
    const std::size_t chars = japanese ? e.jp_chars : e.kr_chars;
    const std::size_t good = japanese ? e.jp_good : e.kr_good;
    const std::size_t odd = japanese ? e.jp_odd : e.kr_odd;
    const bool far_better = 2 * s >= 3 * std::max(chinese, 0L) + 2;
    if (s >= 4 && good * 10 >= chars * 6 && odd * 20 <= chars && far_better)
        e.guess = japanese ? HanGuess::Japanese : HanGuess::Korean;
    else if (s >= 4 && good * 2 >= chars && s > chinese &&
             (e.guess == HanGuess::Unsure || far_better || (good == chars && odd == 0)))
        e.guess = japanese ? HanGuess::LooksJapanese : HanGuess::LooksKorean;
}

// Big5 whose private-use characters are the Hong Kong supplement's: they come often (a
// character in Taiwan's own private use comes alone), or they are most of a text whose
// other characters are Big5's own and whose GB18030 reading is no Chinese.
void weigh_hkscs(HanEvidence& e) {
    if (!e.big5_valid || e.hkscs_area == 0) return;
    const std::size_t other_odd = e.big5_odd - e.hkscs_area;
    const long hk = score(e.big5_common, other_odd);
    const long gb = score(e.gb_common, e.gb_odd);
    const bool often = e.hkscs_area * 100 >= e.big5_chars;
    if ((e.guess == HanGuess::Big5 && often) ||
        (often && hk >= 2 && hk >= 2 * gb + 2 && e.big5_common * 4 >= e.big5_chars) ||
        (e.hkscs_area >= 4 && other_odd == 0 && e.gb_common * 10 < e.chars))
        e.guess = HanGuess::Big5Hkscs;
}

}  // namespace

bool common_chinese(char32_t cp) { return simplified().has(cp) || traditional().has(cp); }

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
    const bool gb_valid = convert(charset::kGb18030, sample, text);
    long chinese = 0;  // the better Chinese reading's score
    if (gb_valid) {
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
            e.hkscs_area = count_private_use(text);
        }
        chinese = guess_chinese(e);
    }
    // Not GB18030 at all, or not plainly Chinese: the other languages' readings.
    const bool plainly_chinese =
        e.guess == HanGuess::Gb18030 && e.gb_odd == 0 && e.gb_common >= 8 && e.gb_common * 2 >= e.chars;
    if (!plainly_chinese) {
        read_others(e, sample, text);
        weigh_others(e, gb_valid ? chinese : 0);
    }
    if (e.guess == HanGuess::Big5 || e.guess == HanGuess::Unsure) weigh_hkscs(e);
    switch (e.guess) {
        case HanGuess::Gb18030: e.codepage = charset::kGb18030; break;
        case HanGuess::Big5: e.codepage = charset::kBig5; break;
        case HanGuess::Big5Hkscs: e.codepage = charset::kBig5Hkscs; break;
        case HanGuess::Japanese: e.codepage = e.jp_codepage; break;
        case HanGuess::Korean: e.codepage = charset::kKorean; break;
        default: break;
    }
    return e;
}

}  // namespace vantorel
