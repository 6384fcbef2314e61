#!/usr/bin/python3
"""Makes a corpus for measuring the legacy-text guess: realistic Chinese text in both scripts,
in GBK and Big5, Western text in Windows-1252, and Japanese, Korean and Hong Kong text in their
own code pages.

    bench/charset/make_corpus.py OUT_DIR
    build/bench/vantorel-charset-guess OUT_DIR/*     (cmake --build build --target vantorel-charset-guess)

Sources on a Debian machine, no download: the Chinese translations of installed programs
(/usr/share/locale/zh_CN and zh_TW, read with msgunfmt from gettext), generated order records
(names with given names drawn at random from all 3,755 level-1 characters of GB2312,
addresses, goods), and French, German and Spanish translations for the Western text. The
traditional script of the records comes from ICU's uconv (Hans-Hant). Each folder holds 200
files of K lines; its name says the text, the encoding and K:
  records-gbk-K, ui-gbk-K, names-gbk-K      simplified script in GBK      (right: GB18030)
  records-big5-K, ui-big5-K, names-big5-K   traditional script in Big5   (right: Big5)
  records-gbk-trad-K, ui-gbk-trad-K          traditional script in GB18030 (right: GB18030)
  latin1-K                                  Western text in Windows-1252  (right: not Chinese,
                                            unless it is not valid GB18030 at all)
  ja-ui-CODEC-K, ja-records-CODEC-K, ja-kanji-CODEC-K   Japanese (translations, orders, names
                                            and addresses without kana) in cp932 and euc_jp
                                            (right: Japanese, or refused as looking Japanese)
  ko-ui-CODEC-K, ko-records-euc_kr-K        Korean in euc_kr and cp949 (right: Korean, or refused)
  hk-ui-big5hkscs-K                         Hong Kong translations in Big5-HKSCS (right: Big5 or HKSCS)
The same seed always gives the same files.
"""
import glob, os, random, re, subprocess, sys

out_dir = sys.argv[1] if len(sys.argv) > 1 else "build/charset-corpus"
os.makedirs(out_dir, exist_ok=True)
os.chdir(out_dir)

# Running text and generated records, in both scripts and three encodings.
random.seed(7)
def mo_lines(lang):
    out=[]
    for f in sorted(glob.glob(f'/usr/share/locale/{lang}/LC_MESSAGES/*.mo')):
        try: txt=subprocess.run(['msgunfmt',f],capture_output=True,text=True).stdout
        except Exception: continue
        for m in re.finditer(r'^msgstr(?:\[\d\])? "(.*)"$',txt,re.M):
            s=m.group(1).replace('\\n',' ').replace('\\"','"').replace('\\t',' ')
            if any('\u4e00'<=c<='\u9fff' for c in s) and 4<=len(s)<=80: out.append(s.replace(',', '，'))
    return out
cn=mo_lines('zh_CN'); tw=mo_lines('zh_TW')
lvl1=[bytes([a,b]).decode('gb2312') for a in range(0xB0,0xD8) for b in range(0xA1,0xFF) if not (a==0xD7 and b>0xF9)]
sur=list("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严")+["欧阳","司马","诸葛","上官"]
prov=["北京市","上海市","广东省广州市","广东省深圳市","浙江省杭州市","江苏省南京市","四川省成都市","湖北省武汉市","福建省厦门市","山东省青岛市","河南省郑州市","辽宁省沈阳市","陕西省西安市","云南省昆明市","黑龙江省哈尔滨市"]
prod=["手机壳","蓝牙耳机","保温杯","笔记本电脑","洗衣液","纯牛奶","有机大米","运动鞋","羽绒服","电动牙刷","不锈钢锅","儿童玩具","护手霜","办公椅","打印纸","充电宝","茶叶礼盒","坚果零食","床上四件套","行李箱"]
def rec():
    name=random.choice(sur)+''.join(random.choice(lvl1) for _ in range(random.choice([1,2,2])))
    addr=random.choice(prov)+''.join(random.choice(lvl1) for _ in range(2))+random.choice(['区','县'])+''.join(random.choice(lvl1) for _ in range(2))+random.choice(['路','街','大道'])+str(random.randint(1,999))+'号'
    p=''.join(random.choice(lvl1) for _ in range(2))+random.choice(prod)
    return f"{random.randint(10**9,10**10)},{name},{addr},{p},{random.randint(1,99)},{random.randint(100,99999)/100}"
recs=[rec() for _ in range(5000)]
def hant(lines):
    r=subprocess.run(['uconv','-f','utf-8','-t','utf-8','-x','Hans-Hant'],input='\n'.join(lines),capture_output=True,text=True).stdout
    return r.split('\n')
recs_t=hant(recs)
sets={'records':(recs,recs_t),'ui':(cn,tw)}
def enc(lines,codec):
    out=[]
    for l in lines:
        try: out.append(l.encode(codec))
        except UnicodeEncodeError: pass
    return out
n=0
for name,(s,t) in sets.items():
    for enc_name,src,codec in [('gbk',s,'gbk'),('big5',t,'cp950'),('gbk-trad',t,'gb18030')]:
        lines=enc(src,codec)
        for k in (1,2,5,20,200):
            d=f'{name}-{enc_name}-{k}'; os.makedirs(d,exist_ok=True)
            for i in range(200):
                body=b'\r\n'.join(random.sample(lines,min(k,len(lines))))+b'\r\n'
                hdr='编号,姓名,地址,商品,数量,金额' if src is s else '編號,姓名,地址,商品,數量,金額'
                if name=='records' and k>1: body=hdr.encode(codec)+b'\r\n'+body
                open(f'{d}/{i}.csv','wb').write(body); n+=1

# Short files of names only; Western text.
random.seed(11)
lvl1=[bytes([a,b]).decode('gb2312') for a in range(0xB0,0xD8) for b in range(0xA1,0xFF) if not (a==0xD7 and b>0xF9)]
sur=list("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严")
names=[random.choice(sur)+''.join(random.choice(lvl1) for _ in range(random.choice([1,2,2]))) for _ in range(3000)]
r=subprocess.run(['uconv','-f','utf-8','-t','utf-8','-x','Hans-Hant'],input='\n'.join(names),capture_output=True,text=True).stdout.split('\n')
for tag,src,codec in [('names-gbk',names,'gbk'),('names-big5',r,'cp950')]:
    enc=[]
    for l in src:
        try: enc.append(l.encode(codec))
        except UnicodeEncodeError: pass
    for k in (1,3,10):
        d=f'{tag}-{k}'; os.makedirs(d,exist_ok=True)
        for i in range(200):
            open(f'{d}/{i}.csv','wb').write(b'id,name\n'+b'\n'.join(b'%d,'%j+x for j,x in enumerate(random.sample(enc,k)))+b'\n')
# Western text in Latin-1 from French/German/Spanish translations
def mo_lines(lang):
    out=[]
    for f in sorted(glob.glob(f'/usr/share/locale/{lang}/LC_MESSAGES/*.mo'))[:40]:
        txt=subprocess.run(['msgunfmt',f],capture_output=True,text=True).stdout
        for m in re.finditer(r'^msgstr(?:\[\d\])? "(.*)"$',txt,re.M):
            s=m.group(1).replace('\\n',' ')
            if any(ord(c)>127 for c in s) and len(s)<100:
                try: out.append(s.encode('cp1252'))
                except UnicodeEncodeError: pass
    return out
lat=mo_lines('fr')+mo_lines('de')+mo_lines('es')
for k in (1,3,10,50):
    d=f'latin1-{k}'; os.makedirs(d,exist_ok=True)
    for i in range(200):
        open(f'{d}/{i}.csv','wb').write(b'\n'.join(random.sample(lat,k))+b'\n')

# Japanese, Korean and Hong Kong text: translations, and generated orders and names.
random.seed(5)
def mo_cjk(lang):
    out=[]
    for f in sorted(glob.glob(f'/usr/share/locale/{lang}/LC_MESSAGES/*.mo')):
        try: txt=subprocess.run(['msgunfmt',f],capture_output=True,text=True).stdout
        except Exception: continue  # a catalogue in another character set
        for m in re.finditer(r'^msgstr(?:\[\d\])? "(.*)"$',txt,re.M):
            s=m.group(1).replace('\\n',' ').replace('\\"','"').replace('\\t',' ')
            if any(ord(c)>0x2000 for c in s) and 4<=len(s)<=120: out.append(s)
    return out
jsur="佐藤 鈴木 高橋 田中 伊藤 渡辺 山本 中村 小林 加藤 吉田 山田 佐々木 山口 松本 井上 木村 林 斎藤 清水 山崎 森 池田 橋本 阿部 石川 山下 中島 石井 小川 前田 岡田 長谷川 藤田 後藤 近藤 村上 遠藤 青木 坂本".split()
jgiv="太郎 次郎 花子 一郎 健二 誠 恵 美子 由美 裕子 直樹 大輔 翔 拓也 健太 陽菜 結衣 美咲 さくら ゆうき あおい 蓮 湊 陽翔 凛 葵 紬".split()
jpref="東京都新宿区 東京都港区 大阪府大阪市北区 愛知県名古屋市中区 神奈川県横浜市西区 北海道札幌市中央区 福岡県福岡市博多区 京都府京都市左京区 兵庫県神戸市中央区 宮城県仙台市青葉区".split()
jtown="西新宿 六本木 梅田 栄 みなとみらい 大通西 博多駅前 北白川 三宮町 一番町".split()
jprod="ノートパソコン ワイヤレスイヤホン ステンレスボトル 洗濯洗剤 牛乳 お米 ランニングシューズ ダウンジャケット 電動歯ブラシ フライパン おもちゃ ハンドクリーム オフィスチェア コピー用紙 モバイルバッテリー 緑茶 ミックスナッツ 布団セット スーツケース".split()
def jrec():
    return f"{random.randint(10**6,10**7)},{random.choice(jsur)}{random.choice(jgiv)},{random.choice(jpref)}{random.choice(jtown)}{random.randint(1,9)}-{random.randint(1,30)}-{random.randint(1,20)},{random.choice(jprod)},{random.randint(1,20)},{random.randint(100,99999)}"
def jkanji():
    s=random.choice(jsur)+random.choice([g for g in jgiv if all(ord(c)>0x4e00 for c in g)])
    return f"{random.randint(10**6,10**7)},{s},{random.choice(jpref)}{random.randint(1,9)}丁目{random.randint(1,30)}番{random.randint(1,20)}号"
ksur=list("김이박최정강조윤장임한오서신권황안송류전홍고문양손배백허유남심노하곽성차주우구민진지엄채원천방공현함변염여추도소석선설마길연위표명기반라왕금옥육인맹제모탁국어은편용예경봉사부가복태목형피두감호")
kgiv="민준 서준 도윤 예준 시우 하준 주원 지호 지후 준우 서연 서윤 지우 서현 민서 하은 하윤 윤서 지유 채원 영희 철수 미숙 영수 정희 순자 현우 지민 수빈 은지".split()
kaddr="서울특별시 강남구 테헤란로|서울특별시 종로구 세종대로|부산광역시 해운대구 해운대로|대구광역시 중구 동성로|인천광역시 연수구 송도동|광주광역시 서구 상무대로|대전광역시 유성구 대학로|경기도 성남시 분당구 판교역로|경기도 수원시 영통구 광교로|제주특별자치도 제주시 연동".split('|')
kprod="노트북 무선 이어폰 보온병 세탁 세제 우유 유기농 쌀 운동화 패딩 점퍼 전동 칫솔 프라이팬 장난감 핸드크림 사무용 의자 복사용지 보조배터리 녹차 견과류 이불 세트 여행가방".split()
def krec():
    return f"{random.randint(10**6,10**7)},{random.choice(ksur)}{random.choice(kgiv)},{random.choice(kaddr)} {random.randint(1,999)},{random.choice(kprod)} {random.choice(kprod)},{random.randint(1,20)},{random.randint(1000,999999)}"
cjk={
 'ja-ui':(mo_cjk('ja'),['cp932','euc_jp']),
 'ja-records':([jrec() for _ in range(4000)],['cp932','euc_jp']),
 'ja-kanji':([jkanji() for _ in range(4000)],['cp932','euc_jp']),
 'ko-ui':(mo_cjk('ko'),['euc_kr','cp949']),
 'ko-records':([krec() for _ in range(4000)],['euc_kr']),
 'hk-ui':(mo_cjk('zh_HK'),['big5hkscs']),
}
for name,(lines,codecs) in cjk.items():
    for codec in codecs:
        enc=[]
        for l in lines:
            try: enc.append(l.encode(codec))
            except UnicodeEncodeError: pass
        if not enc: continue
        for k in (1,2,5,20,200):
            d=f'{name}-{codec}-{k}'; os.makedirs(d,exist_ok=True)
            for i in range(200):
                open(f'{d}/{i}.csv','wb').write(b'\r\n'.join(random.sample(enc,min(k,len(enc))))+b'\r\n')
